"""A corvex2 development board driven from Python through a device server.

A device server process (ostrel.OstrelNode) holds the board: here an emulated one, plugged
into the server's process, which the server opens with the board's USB bus and address.
This process is its client: it configures the FPGA from a bit file, gets the chip model,
edits the model's configuration and applies it, and reads SADC values and output words.

    python examples/corvex2.py
"""
import os
import select
import socket
import subprocess
import sys
import tempfile
import time

import ostrel

SERVER_ID, CLIENT_ID = 1, 2


def free_endpoint():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return "tcp://127.0.0.1:%d" % s.getsockname()[1]


def server(pub, pull):
    """The device server: an emulated dev board, opened by the node itself."""
    emulation = ostrel._emulation
    node = ostrel.OstrelNode(pub, pull, SERVER_ID)
    board = emulation.plug_opal_kelly_module(*node.get_corvex2_dev_board_vid_and_pid(), "EXAMPLE")
    node.open_corvex2_dev_board(board.bus_number(), board.device_address())
    fpga = board.chip()
    fpga.set_sadc_values(0, [1000 + channel for channel in range(64)])
    print("ready", flush=True)
    for line in sys.stdin:  # the client asks the emulated chip for output words
        fpga.send_output_words([int(word) for word in line.split()])
        print("sent", flush=True)
    del node
    emulation.unplug_all()


def read_line(process, timeout=30):
    ready, _, _ = select.select([process.stdout], [], [], timeout)
    return process.stdout.readline().decode().strip() if ready else ""


def until(read, done, timeout=10):
    deadline = time.monotonic() + timeout
    value = read()
    while not done(value) and time.monotonic() < deadline:
        time.sleep(0.01)
        value = read()
    return value


def client():
    pub, pull = free_endpoint(), free_endpoint()
    process = subprocess.Popen([sys.executable, __file__, "server", pub, pull], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, bufsize=0)
    try:
        line = read_line(process)
        while line and line != "ready":  # what the import prints
            line = read_line(process)
        assert line == "ready", "the device server did not start"
        ostrel.setup_local_node(pull, pub, CLIENT_ID)
        ostrel.open_remote_node(SERVER_ID, "server")
        board = ostrel.server.Corvex2DevBoard
        print("opened:", board.get_device_type_name(), "with", board.get_number_of_chips(), "chip")

        # A bit file as the FPGA tools write it: a header, then the configuration from the first 0xFF.
        with tempfile.NamedTemporaryFile(suffix=".bit", delete=False) as bit:
            bit.write(b"example design\0" + bytes([0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66]))
        print("FPGA configured:", board.configure_opal_kelly(bit.name))
        os.unlink(bit.name)

        model = board.get_model()
        config = model.get_config()  # built by the server's process: its cookies are valid there
        synapse = config.chips[0].cores[1].neurons[3].synapses[5]
        synapse.tag = 77
        synapse.weight = [True, False, True, False]
        config.chips[0].cores[0].neuron_monitoring_on = True
        print("configuration applied:", model.set_config(config))
        print("applied again, nothing to write:", model.set_config(config))

        print("SADC period:", model.set_sadc_sample_period_ms(0.5), "ms")
        board.enable_output(ostrel.corvex2.BusId.sADC, True)
        values = until(lambda: list(model.get_sadc_values(0)), lambda v: v[0] != 0)
        print("SADC channels 0-3:", values[:4])

        process.stdin.write(b"5 6 7\n")
        assert read_line(process) == "sent"
        print("output words:", until(model.get_output_events, lambda v: v))
        ostrel.close_remote_node("server")
    finally:
        process.stdin.close()
        process.wait(timeout=30)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "server":
        server(sys.argv[2], sys.argv[3])
    else:
        client()
