"""The fennic dev kit from Python, on an emulated kit: a device server node, the kit opened through
its device controller, the chip configured, its events streamed into a counter, and two rails
measured (the RAM rail's voltage, the IO rail's power). The server runs in this process here; on a
lab machine it runs beside the board and the client elsewhere, with the same calls.

    python examples/fennic.py
"""
import time

import ostrel
from ostrel import fennic
from ostrel.fennic import configuration as cfg

SERVER_ID, CLIENT_ID = 1, 2


def until(read, enough, timeout=20):
    """Gathers what read() returns until enough(gathered) holds or the time is up."""
    gathered, deadline = [], time.monotonic() + timeout
    while not enough(gathered) and time.monotonic() < deadline:
        more = read()
        gathered.extend(more if isinstance(more, list) else [more])
        time.sleep(0.01)
    return gathered


def main():
    # An emulated kit: an FX3 board 0x04B4:0x5BC1 with the chip at module 2 and the rail monitors.
    emulated = ostrel._emulation.plug_fx3_board(0x04B4, 0x5BC1, "FENNIC-EXAMPLE", 0)
    emulated.set_ina226_register(0x40, 2, 960)  # the RAM rail's monitor reads 1.2 V
    emulated.set_ina226_register(0x44, 3, 512)  # the IO rail's monitor reads 1 W (once opening calibrated it)

    # The device server: a node on this machine's loopback, and a counter for the chip's events.
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", SERVER_ID)
    node.serve("counter", ostrel.EventCounterSink_fennic_event_output_event())

    # The client: its own node, and the server's store mirrored as ostrel.server.
    ostrel.setup_local_node(node.receiver_endpoint(), node.sender_endpoint(), CLIENT_ID)
    ostrel.open_remote_node(SERVER_ID, "server")
    server = ostrel.server
    (info,) = [i for i in server.DeviceController.get_unopened_devices() if i.device_type_name == "FennicDevKit"]
    print("found:", info)
    server.DeviceController.open_device(info, "kit")  # brings the chip up (about 1.6 s)
    kit = server.kit

    # Configure: an invalid configuration raises its validation report; a valid one is written.
    configuration = cfg.FennicConfiguration()
    print("valid:", fennic.validate_configuration(configuration)[0])
    kit.get_model().apply_configuration(configuration)

    # Stream: the model's output into the server's counter, then some scripted spikes.
    kit.get_model_source_node().add_destination(server.counter.get_input_channel())
    spikes = [(i % 8) << 24 | (i % 1024) << 14 | (i % 64) << 7 | i % 64 | i << 32 for i in range(1000)]
    emulated.chip().play(spikes, 0, 1, False)
    counted = sum(until(server.counter.get_count, lambda got: sum(got) >= len(spikes)))
    print("spikes counted:", counted)

    # Measure: ask, then read what arrived (the RAM rail is channel 0, the IO rail channel 4).
    kit.measure_ram_voltage()
    kit.measure_io_power()
    for m in kit.read_measurements():
        print("%s channel %d: %.4f" % (type(m).__name__, m.channel, m.value))

    server.DeviceController.close_device("kit")
    ostrel.close_remote_node("server")
    del node
    ostrel._emulation.unplug_all()
    print("closed")


if __name__ == "__main__":
    main()
