"""Times an emulated mirel2 dev kit end to end through a device server in another process.

    OSTREL_BUILD_DIR=build-release PYTHONPATH=build-release/python taskset -c 2,3,4,5 \\
        python3 bench/families/mirel2/mirel2_devkit_bench.py

The device server (tests/families/mirel2/mirel2_kit_server.py, ostrel.OstrelNode) holds an opened
emulated kit. Events: the emulated chip sends spikes unthrottled; they go through the
emulated FX3 board, USB, the link's reader/writer, the chip module and the model's worker to
its source node, through the server's stream graph (Mirel2DvsToVantorConverter,
VantorEventStreamer) over ZeroMQ to this process's receiving node, into its buffer sink,
which this thread drains as Python objects. Configuration: a fully populated configuration
(about 260,000 write events) applied through the model's proxy: the call (the record sent,
validated, translated and queued on the server), and until the emulated chip has parsed
every event.
"""
import argparse
import pathlib
import sys
import time

TESTS = pathlib.Path(__file__).resolve().parents[3] / "tests"
# The shared test helpers and mirel2's own.
HELPERS = [str(TESTS / "python"), str(TESTS / "families" / "mirel2")]
sys.path[:0] = HELPERS

import ostrel  # noqa: E402
from servers import OneDeviceServer  # noqa: E402
from ostrel.mirel2 import event  # noqa: E402
from mirel2_configurations import populated  # noqa: E402

SERVER_SCRIPT = TESTS / "families" / "mirel2" / "mirel2_kit_server.py"
SERVER_ID, CLIENT_ID = 1, 2
SERIAL = "KIT-BENCH"


def Server():
    return OneDeviceServer(SERVER_SCRIPT, "kit server", SERIAL, timeout=60)


def events_to_buffer(server, kits, total):
    board = kits.kit.get_daughter_board(0)
    assert board.get_model_source_node().add_destination(kits.stream.get_node_input(0))
    receiver = ostrel.ZMQReceivingNode_vantor.Event()
    buffer = ostrel.BufferSinkNode_vantor_event()
    receiver.add_destination(buffer.get_input_channel())
    receiver.set_receiver_endpoint(server.stream)
    probe = ostrel._emulation.mirel2_spike_word(8, 1023, 63, 63, 0)
    for _ in range(500):  # until the subscription carries events
        server.ask("play", [probe], 0, 1, False)
        if buffer.get_events_blocking(100):
            break
    else:
        raise RuntimeError("the stream never reached this process")

    words = [ostrel._emulation.mirel2_spike_word(i % 9, i % 1024, i % 64, (7 * i) % 64, 0) for i in range(4096)]
    repetitions = -(-total // len(words))
    sent_before = server.ask("emitted")
    streamer_before = kits.stream.get_node(1).get_dropped_events()
    converter_before = kits.stream.get_node(0).get_dropped_events()
    module_before = board.dropped_packets()
    buffer_before = buffer.get_dropped_events()
    received, start = 0, time.perf_counter()
    server.ask("play", words, 0, repetitions, False)
    last = start
    while received < repetitions * len(words):
        got = buffer.get_events_blocking(2000)
        if not got:
            break  # what has not come in 2 s is lost
        received += len(got)
        last = time.perf_counter()
    emitted = server.ask("emitted") - sent_before
    elapsed = last - start
    print("events to a Python client's buffer sink: %d of %d sent in %.3f s: %.0f events/s (%d lost on the way)"
          % (received, emitted, elapsed, received / elapsed, emitted - received))
    # Where: the server's streamer (node 1 of its stream graph: its full input, or its socket's byte bound),
    # its converter's input (node 0) and this process's buffer input; the rest went before the stream graph
    # (the chip module's inbox, whose count is in packets).
    at_streamer = kits.stream.get_node(1).get_dropped_events() - streamer_before
    at_converter = kits.stream.get_node(0).get_dropped_events() - converter_before
    at_module = board.dropped_packets() - module_before
    at_buffer = buffer.get_dropped_events() - buffer_before
    print("dropped: %d at the server's streamer, %d at its converter's input, %d at this process's buffer input, "
          "%d before the stream graph (the chip module's inbox let %d packets go)"
          % (at_streamer, at_converter, at_buffer, emitted - received - at_streamer - at_converter - at_buffer,
             at_module))
    receiver.remove_destination(buffer.get_input_channel())


def configuration_remotely(server, kits, repeats):
    model = kits.kit.get_daughter_board(0).get_model()
    configuration = populated()
    count = len(event.mirel_configuration_to_event(configuration))
    parsed = 0
    calls, landed = [], []
    for _ in range(repeats):
        start = time.perf_counter()
        model.apply_configuration(configuration)
        calls.append(time.perf_counter() - start)
        parsed += count
        if not server.ask("await_input_events", parsed):
            raise RuntimeError("the chip did not parse the configuration")
        landed.append(time.perf_counter() - start)
    print("fully populated configuration (%d write events) applied through the model's proxy: "
          "call %.1f ms (best of %d, median %.1f ms), on the chip %.1f ms (best, median %.1f ms)"
          % (count, min(calls) * 1e3, repeats, sorted(calls)[repeats // 2] * 1e3, min(landed) * 1e3,
             sorted(landed)[repeats // 2] * 1e3))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--events", type=int, default=20_000_000)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()

    server = Server()
    try:
        ostrel.setup_local_node(server.pull, server.pub, CLIENT_ID)
        ostrel.open_remote_node(SERVER_ID, "kits")
        kits = ostrel.kits
        (info,) = kits.DeviceController.get_unopened_devices()
        start = time.perf_counter()
        kits.DeviceController.open_device(info, "kit")
        print("opening the kit (power-up included): %.0f ms" % ((time.perf_counter() - start) * 1e3))
        events_to_buffer(server, kits, args.events)
        configuration_remotely(server, kits, args.repeats)
        kits.DeviceController.close_device("kit")
        ostrel.close_remote_node("kits")
    finally:
        server.close()


if __name__ == "__main__":
    main()
