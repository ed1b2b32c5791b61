"""The mirel2b test board through a device server:

    pip install . && python examples/mirel2b.py

The example starts a device server (this file with --device-server) in a second process
with an emulated mirel2b test board plugged in. As that server's client it finds the
board, opens it, brings the chip up (the link, the DAC's reference, the five supply
rails, power, clocks, a reset: opening leaves all of that to its user), applies a chip
configuration, and counts the chip's scripted spikes in a counter the server holds. The
board has no current or power readings.
"""
import json
import select
import subprocess
import sys
import time

import ostrel

SERVER_ID = 1
CLIENT_ID = 2
SERIAL = "MIREL2B-EXAMPLE"
RAILS = [("set_vdd_io", 2.5), ("set_vdd_ram", 1.2), ("set_vdd_logic", 1.2), ("set_vdd_pixel_digital", 1.1),
         ("set_vdd_pixel_analog", 0.9)]
SPIKES = 10000


def read_line(process, timeout=30):
    ready, _, _ = select.select([process.stdout], [], [], timeout)
    return process.stdout.readline().decode().rstrip("\n") if ready else ""


def device_server():
    """Holds an emulated mirel2b test board and serves it; answers the example's questions about
    the emulated chip on standard input, one JSON line each, until that closes."""
    emu = ostrel._emulation
    board = emu.plug_fx3_board(0x04B4, 0x5BC2, SERIAL, 8)  # chip-set id 8: a mirel2b test board
    chip = board.chip()  # the emulated mirel2b chip behind the board's FPGA
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", SERVER_ID)
    # Channel handles are valid only in this process: what the chip's events flow into lives here.
    node.serve("counter", ostrel.EventCounterSink_mirel2b_event_output_event())
    print("ready", node.sender_endpoint(), node.receiver_endpoint(), flush=True)
    for line in sys.stdin:
        command, *arguments = json.loads(line)
        if command == "spikes":  # n spikes of layer 0 at as many events per second as the host reads
            answer = chip.play([chip.spike_word(0, 1, i % 64, i // 64 % 64, 0) for i in range(arguments[0])],
                               0, 1, True)
        elif command == "await_input_events":
            answer = chip.await_input_events(arguments[0], 20000)
        elif command == "input_events":
            answer = chip.input_event_count()
        else:
            answer = "unknown command " + command
        print("answer", json.dumps(answer), flush=True)
    del node
    emu.unplug_all()


class Server:
    """This file in a second process with --device-server, asked questions on its standard input."""

    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, __file__, "--device-server"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, bufsize=0)
        line = read_line(self.proc)
        while line and not line.startswith("ready "):
            line = read_line(self.proc)
        if not line:
            self.proc.kill()
            self.proc.wait()
            raise RuntimeError("the device server did not start")
        _, self.pub, self.pull = line.split()

    def ask(self, command, *arguments):
        self.proc.stdin.write((json.dumps([command, *arguments]) + "\n").encode())
        self.proc.stdin.flush()
        line = read_line(self.proc)
        while line and not line.startswith("answer "):
            line = read_line(self.proc)
        if not line:
            raise RuntimeError("the device server did not answer " + command)
        return json.loads(line[len("answer "):])

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def bring_up(board):
    board.start_reader_writer()  # the board link: packets queued so far leave now
    board.get_dac().set_internal_reference_enable(True)
    for rail, volts in RAILS:
        getattr(board, rail)(volts)
    try:
        board.set_vdd_io(3.0)
    except RuntimeError as error:
        print("refused:", error)
    module = board.get_io_module()
    module.power_on()
    module.set_in_out_interface_clk_rate(25_000_000)
    module.set_in_out_interface_clk(True)
    module.set_timestamper_time_unit(1e-6)
    module.set_timestamper_enable(True)
    module.reset_all()
    volts = ["%g V" % v for _, v in RAILS]
    print("brought up: the link, the DAC's reference, the rails at %s and %s, power, clocks and a reset"
          % (", ".join(volts[:-1]), volts[-1]))


def configure(server, model):
    configuration = ostrel.mirel2b.configuration.MirelConfiguration()
    threshold = configuration.cnn_layers[3].threshold_high
    configuration.cnn_layers[3].threshold_high = -1
    try:
        model.apply_configuration(configuration)
    except RuntimeError as error:
        print("an invalid configuration is refused with its validation report:")
        print("  " + str(error).rstrip("\n").replace("\n", "\n  "))
    configuration.cnn_layers[3].threshold_high = threshold
    events = ostrel.mirel2b.event.mirel_configuration_to_event(configuration)
    model.apply_configuration(configuration)
    server.ask("await_input_events", len(events))
    print("a valid configuration becomes %d write events; the emulated chip received %d"
          % (len(events), server.ask("input_events")))


def count_spikes(server, mirror, board):
    board.get_model_source_node().add_destination(mirror.counter.get_input_channel())
    server.ask("spikes", SPIKES)
    counted, deadline = 0, time.monotonic() + 30
    while counted < SPIKES and time.monotonic() < deadline:
        counted += mirror.counter.get_count()  # what arrived since the last call
        time.sleep(0.01)
    print("the server's counter counted %d of the %d spikes the chip sent: %s" % (counted, SPIKES, counted == SPIKES))


def main():
    server = Server()
    try:
        ostrel.setup_local_node(server.pull, server.pub, CLIENT_ID)
        ostrel.open_remote_node(SERVER_ID, "server")
        mirror = ostrel.server
        (info,) = [i for i in mirror.DeviceController.get_unopened_devices()
                   if i.device_type_name == "Mirel2bTestboard"]
        print("found:", info)
        mirror.DeviceController.open_device(info, "board")
        board = mirror.board
        print("opened as server.board:", type(board).__name__)
        bring_up(board)
        configure(server, board.get_model())
        count_spikes(server, mirror, board)
        mirror.DeviceController.close_device("board")
        print("closed; listed again:", [i.serial_number for i in mirror.DeviceController.get_unopened_devices()])
        ostrel.close_remote_node("server")
    finally:
        server.close()


if __name__ == "__main__":
    if sys.argv[1:] == ["--device-server"]:
        device_server()
    else:
        main()
