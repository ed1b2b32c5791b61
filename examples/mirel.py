"""The mirel boards from Python: a device server in a second process opens an emulated mirel dev
kit and an emulated Opal Kelly test board with its node's open rows; this process, its client,
configures the kit's chip, streams its DVS events into a buffer here, and reads the test board's
ADC and self test.

    PYTHONPATH=build/python python3 examples/mirel.py

With real boards, the server's program is the same minus the plug_* calls: the node opens the
one mirel dev kit on USB, and the test board at the bus and address given.
"""
import json
import select
import socket
import subprocess
import sys
import time

import ostrel

SERVER_ID, CLIENT_ID = 1, 2
KIT_SERIAL, TEST_BOARD_SERIAL = "MIREL-KIT", "MIREL-TB"


def free_endpoint():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return "tcp://127.0.0.1:%d" % s.getsockname()[1]


# ---- the device server (second process) --------------------------------------------------

def device_server(stream_endpoint):
    emu = ostrel._emulation
    kit = emu.plug_fx3_board(0x04B4, 0x5BC1, KIT_SERIAL, 0)
    test_board = emu.plug_opal_kelly_module(0x151F, 0x0120, TEST_BOARD_SERIAL)
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", SERVER_ID)
    # The chip's events leave this process through what it serves: a stream to the visualiser's form.
    stream = ostrel.graph.EventFilterGraph()
    converter = stream.add_filter_node("MirelDvsToVantorConverter")
    streamer = stream.add_filter_node("VantorEventStreamer")
    stream.connect(converter, streamer)
    stream.get_node(streamer).set_streamer_endpoint(stream_endpoint)
    stream.start()
    node.serve("stream", stream)
    node.open_dev_kit()                        # the one 0x04B4:0x5BC1 board, as "MirelDevKit"
    node.open_mirel_testboard(test_board.bus_number(), test_board.device_address())  # as "MirelTestBoard"
    print("ready", node.sender_endpoint(), node.receiver_endpoint(), flush=True)
    for line in sys.stdin:                     # what the emulated boards are to do
        command, *arguments = json.loads(line)
        if command == "dvs":
            words = [emu.mirel_dvs_word(p, y, x, 9, t) for p, y, x, t in arguments[0]]
            kit.chip().play(words, 0, 1, False)
        elif command == "bist":
            test_board.chip().set_bist_results(arguments[0])
        elif command == "adc":
            test_board.set_adc_inputs(arguments[0])
        elif command == "groups":
            print("answer", json.dumps([len(kit.chip().group_words(g)) for g in (1, 2, 4)]), flush=True)
            continue
        print("answer", json.dumps(True), flush=True)
    stream.stop()
    del node                                   # closes the boards it holds


class Server:
    def __init__(self):
        self.stream = free_endpoint()
        self.proc = subprocess.Popen([sys.executable, __file__, "server", self.stream],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        line = self.line()
        while not line.startswith("ready "):  # what the import prints
            line = self.line()
        _, self.pub, self.pull = line.split()

    def line(self):
        ready, _, _ = select.select([self.proc.stdout], [], [], 60)
        if not ready:
            raise RuntimeError("the device server did not answer")
        return self.proc.stdout.readline().decode().strip()

    def ask(self, *command):
        self.proc.stdin.write((json.dumps(command) + "\n").encode())
        line = self.line()
        while not line.startswith("answer "):
            line = self.line()
        return json.loads(line[len("answer "):])

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=60)


# ---- the client --------------------------------------------------------------------------

def dev_kit(server, mirror):
    kit = mirror.MirelDevKit
    model = kit.get_model()
    invalid = ostrel.mirel.configuration.MirelConfiguration()
    for source in (0, 1):                      # two layers feeding one: the chip cannot
        invalid.cnn_layers[source].destinations[0].enable = True
        invalid.cnn_layers[source].destinations[0].layer = 2
    try:
        model.apply_configuration(invalid)
    except RuntimeError as error:
        print("an invalid configuration is refused with its validation report:")
        for line in str(error).splitlines():
            print("  " + line)
    model.apply_configuration(ostrel.mirel.configuration.MirelConfiguration())
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and 0 in server.ask("groups")[:2]:
        time.sleep(0.05)
    print("the chip took the default configuration: input-interface, register and memory words %s"
          % server.ask("groups"))

    # The kit's DVS events through the server's stream into a buffer of this process.
    kit.get_model_source_node().add_destination(mirror.stream.get_node_input(0))
    receiver = ostrel.ZMQReceivingNode_vantor.Event()
    buffer = ostrel.BufferSinkNode_vantor_event()
    receiver.add_destination(buffer.get_input_channel())
    receiver.set_receiver_endpoint(server.stream)
    for _ in range(200):  # a subscription takes effect a moment after it is made
        server.ask("dvs", [(True, 0, 0, 0)])
        if buffer.get_events_blocking(100):
            break
    events = [(i % 2 == 0, (3 * i) % 128, (7 * i) % 128, i) for i in range(1000)]
    server.ask("dvs", events)
    received = buffer.get_n_events(len(events), 20000)
    print("DVS events sent by the chip: %d, received here: %d, as sent: %s" % (
        len(events), len(received),
        [(bool(e.feature), e.y, e.x, e.timestamp) for e in received] == [tuple(e) for e in events]))
    receiver.remove_destination(buffer.get_input_channel())

    # The link can be stepped by hand once its thread is stopped.
    kit.stop_reader_writer()
    kit.read_write()
    kit.start_reader_writer()


def test_board(server, mirror):
    board = mirror.MirelTestBoard
    adc, dac = board.get_adc(), board.get_dac()
    dac.set_channel_values([0.5, 1.0, 2.5])        # volts, 0 to 2.5 on each of 8 channels
    dac.update_channel_values()
    server.ask("adc", [100, 200, 300, 400, 500, 600, 700, 800])
    server.ask("bist", [[1, 42, 0, 0, 0, 7, 7, 0]])
    adc.single_shot()
    board.enable_bist()
    board.start_bist()
    results, deadline = [], time.monotonic() + 20
    while not results and time.monotonic() < deadline:
        board.read_write()                          # the link steps by hand until configure(bit file, True)
        results += board.read()
    samples = adc.get_samples()                     # they came with the self test's results
    print("ADC sample:", list(samples[0].channel_values) if samples else None)
    print("self test:", ["%s layer %d address %d" % (type(r).__name__, r.layer, r.address) for r in results])


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "server":
        device_server(sys.argv[2])
        return
    if not hasattr(ostrel, "_emulation"):
        print("skipped: this build has no emulated boards")
        return
    server = Server()
    try:
        ostrel.setup_local_node(server.pull, server.pub, CLIENT_ID)
        ostrel.open_remote_node(SERVER_ID, "server")
        dev_kit(server, ostrel.server)
        test_board(server, ostrel.server)
        ostrel.close_remote_node("server")
    finally:
        server.close()
    print("done")


if __name__ == "__main__":
    main()
