"""The ocel128 test board, driven the way its users work, on an emulated board.

A device server runs in a second process (this file with --device-server) with an emulated ocel128
test board plugged in. As its client, this process finds the board, opens it through the device
controller's proxy, starts the board link and brings the sensor up (`start_reader_writer`,
`setup`: opening starts neither), applies a configuration (an invalid one first, refused with its
validation report), reads the sensor's registers back through the chip module, and counts the
sensor's DVS events on the server while they stream.

    python examples/ocel128.py
"""
import json
import select
import subprocess
import sys
import time

import ostrel
from ostrel import ocel128
from ostrel.ocel128 import configuration as cfg
from ostrel.ocel128 import event as ev

SERVER_ID = 1
CLIENT_ID = 2
SERIAL = "OCEL128-DEMO"


# ---- the device server (second process) ----------------------------------------------

def device_server():
    """Holds an emulated ocel128 test board and serves it, with a counter and a buffer for its
    events (channel handles are valid only in this process); answers the client's questions about
    the emulated sensor on standard input, one JSON line each, until that closes."""
    emu = ostrel._emulation
    board = emu.plug_fx3_board(0x04B4, 0x5BC2, SERIAL, 7)  # chip-set id 7: an ocel128 test board
    chip = board.chip()
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", SERVER_ID)
    counter = ostrel.EventCounterSink_ocel128_event_output_event()
    answers = ostrel.BufferSinkNode_ocel128_event_output_event()
    node.serve("counter", counter)  # a buffer is not served: clients get the handle of its input
    print("ready", node.sender_endpoint(), node.receiver_endpoint(), flush=True)
    for line in sys.stdin:
        command, *arguments = json.loads(line)
        if command == "play":  # DVS words, events per second
            answer = chip.play(arguments[0], arguments[1], 1, False)
        elif command == "answers_input":  # the JSON text of the handle of the buffer's input
            answer = answers.get_input_channel().to_json()
        elif command == "answers":  # n events from the buffer, as text
            answer = [str(e) for e in answers.get_n_events(arguments[0], 20000)]
        elif command == "sensor":  # once the route, the register pair and both releases arrived
            chip.await_packets(4, 20000)
            answer = {"resets released": [chip.logic_reset_released(), chip.dvs_reset_released()],
                      "registers": chip.registers()}
        else:
            answer = "unknown command " + command
        print("answer", json.dumps(answer), flush=True)
    del node
    emu.unplug_all()


class DeviceServer:
    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, __file__, "--device-server"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, bufsize=0)
        line = self._line()
        while line and not line.startswith("ready "):  # what the module prints on import comes first
            line = self._line()
        if not line:
            self.proc.kill()
            self.proc.wait()
            raise RuntimeError("the device server did not start")
        _, self.pub, self.pull = line.split()

    def _line(self, timeout=60):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        return self.proc.stdout.readline().decode().strip() if ready else ""

    def ask(self, command, *arguments):
        self.proc.stdin.write((json.dumps([command, *arguments]) + "\n").encode())
        line = self._line()
        if not line.startswith("answer "):
            raise RuntimeError("the device server did not answer " + command)
        return json.loads(line[len("answer "):])

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


# ---- the client -------------------------------------------------------------------------

def dvs_word(p, y, x, timestamp):
    """The sensor's 64-bit DVS word: x in bits 0-6, y in 7-13, polarity in 14, time stamp in 32-63."""
    return timestamp << 32 | int(p) << 14 | y << 7 | x


def main():
    server = DeviceServer()
    try:
        ostrel.setup_local_node(server.pull, server.pub, CLIENT_ID)
        ostrel.open_remote_node(SERVER_ID, "server")
        mirror = ostrel.server
        controller = mirror.DeviceController
        (info,) = [i for i in controller.get_unopened_devices() if i.device_type_name == "Ocel128Testboard"]
        print("found: %s, serial %s" % (info, info.serial_number))
        controller.open_device(info, "ocel")
        board = mirror.ocel
        print("opened as devices.ocel:", type(board).__name__)

        # Bring-up is the client's: start the link, then release the sensor's resets.
        board.start_reader_writer()
        start = time.monotonic()
        board.setup()
        print("setup took %.1f s; resets released: %s" % (time.monotonic() - start,
                                                           server.ask("sensor")["resets released"]))

        model = board.get_model()
        invalid = cfg.Ocel128Configuration()
        invalid.dvs_layer.destination = 9
        try:
            model.apply_configuration(invalid)
        except RuntimeError as error:
            print("an invalid configuration is refused with its validation report:")
            for line in str(error).splitlines():
                print("  " + line)
        configuration = cfg.Ocel128Configuration()
        configuration.dvs_layer.destination = 4
        model.apply_configuration(configuration)
        writes = ostrel.ocel128_configuration_to_event(configuration)
        print("a valid configuration becomes %d register writes" % len(writes))

        # The sensor's answers flow from the model's source node into the server's buffer.
        answers = board.get_model_sink_node()  # any handle takes the server buffer's JSON text
        answers.from_json(server.ask("answers_input"))
        assert board.get_model_source_node().add_destination(answers)
        reads = []
        for write in writes:
            read = ev.ReadRegisterValue()
            read.index = write.index
            reads.append(read)
        board.get_io_module().write(reads)
        answered = server.ask("answers", len(reads))
        held = []
        for write in writes:  # the sensor's registers hold 8 bits
            value = ev.RegisterValue()
            value.index, value.data = write.index, write.data & 0xFF
            held.append(str(value))
        same = answered == held
        print("read back %d registers; each holds what the configuration wrote: %s" % (len(answered), same))

        # The sensor streams: a server-side counter counts what reached the model's source node.
        assert model.get_source_node().add_destination(mirror.counter.get_input_channel())
        events = [dvs_word(i % 2 == 0, (i // 128) % 128, i % 128, i) for i in range(20000)]
        server.ask("play", events, 0)
        counted, deadline = 0, time.monotonic() + 30
        while counted < len(events) and time.monotonic() < deadline:
            counted += mirror.counter.get_count()
            time.sleep(0.01)
        print("the sensor sent %d DVS events; the server's counter counted %d" % (len(events), counted))

        controller.close_device("ocel")
        print("closed; unopened again:", [i.serial_number for i in controller.get_unopened_devices()
                                          if i.device_type_name == "Ocel128Testboard"])
        ostrel.close_remote_node("server")
    finally:
        server.close()


if __name__ == "__main__":
    if sys.argv[1:2] == ["--device-server"]:
        device_server()
    else:
        main()
