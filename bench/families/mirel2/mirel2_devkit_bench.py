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
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2]))

import benchkit  # noqa: E402

benchkit.helpers("mirel2")

import ostrel  # noqa: E402
from ostrel.mirel2 import event  # noqa: E402
from mirel2_configurations import populated  # noqa: E402


def events_to_buffer(server, kits, total):
    board = kits.kit.get_daughter_board(0)
    assert board.get_model_source_node().add_destination(kits.stream.get_node_input(0))
    stream = benchkit.BufferedStream(server.stream)
    probe = ostrel._emulation.mirel2_spike_word(8, 1023, 63, 63, 0)
    stream.wait_for(server, probe)

    words = [ostrel._emulation.mirel2_spike_word(i % 9, i % 1024, i % 64, (7 * i) % 64, 0) for i in range(4096)]
    module_before = board.dropped_packets()
    received, emitted, elapsed, (at_streamer, at_converter, at_buffer) = stream.play(server, kits.stream, words, total)
    stream.report(received, emitted, elapsed)
    # The rest went before the stream graph (the chip module's inbox, whose count is in packets).
    at_module = board.dropped_packets() - module_before
    print("dropped: %d at the server's streamer, %d at its converter's input, %d at this process's buffer input, "
          "%d before the stream graph (the chip module's inbox let %d packets go)"
          % (at_streamer, at_converter, at_buffer, emitted - received - at_streamer - at_converter - at_buffer,
             at_module))
    stream.close()


def configuration_remotely(server, kits, repeats):
    model = kits.kit.get_daughter_board(0).get_model()
    configuration = populated()
    count = len(event.mirel_configuration_to_event(configuration))

    def parsed(round_):
        if not server.ask("await_input_events", (round_ + 1) * count):
            raise RuntimeError("the chip did not parse the configuration")

    calls, landed = benchkit.call_and_arrival(repeats, lambda: model.apply_configuration(configuration), parsed)
    print("fully populated configuration (%d write events) applied through the model's proxy: "
          "call %.1f ms (best of %d, median %.1f ms), on the chip %.1f ms (best, median %.1f ms)"
          % (count, min(calls) * 1e3, repeats, benchkit.median(calls) * 1e3, min(landed) * 1e3,
             benchkit.median(landed) * 1e3))
    benchkit.figure("configuration call", min(calls) * 1e3, "ms")
    benchkit.figure("configuration on the chip", min(landed) * 1e3, "ms")


def main():
    args = benchkit.arguments(__doc__, events=20_000_000, repeats=5).parse_args()
    with benchkit.served_device("mirel2/mirel2_kit_server.py", "kit server", "KIT-BENCH", "kits", "kit") as (
            server, kits, opened):
        print("opening the kit (power-up included): %.0f ms" % (opened * 1e3))
        events_to_buffer(server, kits, args.events)
        configuration_remotely(server, kits, args.repeats)
    benchkit.report(args)


if __name__ == "__main__":
    main()
