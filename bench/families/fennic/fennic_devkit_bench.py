"""Times an emulated fennic dev kit end to end through a device server in another process.

    OSTREL_BUILD_DIR=build-release PYTHONPATH=build-release/python taskset -c 2,3,4,5 \\
        python3 bench/families/fennic/fennic_devkit_bench.py

The device server (tests/families/fennic/fennic_kit_server.py, ostrel.OstrelNode) holds an opened
emulated kit. Events: the emulated chip sends DVS events unthrottled; they go through the emulated
FX3 board, USB, the link's reader/writer, the chip module and the model's worker to its source
node, through the server's stream graph (FennicDvsToVantorConverter, VantorEventStreamer) over
ZeroMQ to this process's receiving node, into its buffer sink, which this thread drains as Python
objects. Configuration: a fully populated configuration (every layer's weight and neuron memory,
the one of bench/families/mirel/mirel_configuration_bench.py) applied through the model's proxy:
the call (the record sent, validated, translated and queued on the server), and until the
emulated chip has taken every word. --layers fills fewer layers of it.
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2]))

import benchkit  # noqa: E402

benchkit.helpers("fennic")

from ostrel.fennic import configuration as cfg  # noqa: E402
from ostrel.fennic import event  # noqa: E402

_configurations = benchkit.load("families/mirel/mirel_configuration_bench.py")

# The chip module's input groups: input-interface words, register writes, memory writes.
GROUPS = {1: ("WriteNeuronValue", "WriteWeightValue", "WriteBiasValue", "RouterEvent", "KillSensorPixel"),
          2: ("WriteRegisterValue",), 4: ("WriteMemoryValue",)}


def dvs_word(p, y, x):
    return 1 << 27 | 1 << 24 | p << 14 | y << 7 | x


def events_to_buffer(server, kits, total):
    kit = kits.kit
    assert kit.get_model_source_node().add_destination(kits.stream.get_node_input(0))
    stream = benchkit.BufferedStream(server.stream)
    stream.wait_for(server, dvs_word(1, 127, 127))
    stream.buffer.get_events_blocking(200)

    words = [dvs_word(i % 2, i % 128, (7 * i) % 128) for i in range(4096)]
    received, emitted, elapsed, (at_streamer, at_converter, at_buffer) = stream.play(server, kits.stream, words, total)
    stream.report(received, emitted, elapsed)
    # The rest went before the stream graph (the chip module's inbox) or between the sockets.
    print("dropped: %d at the server's streamer, %d at its converter's input, %d at this process's buffer input, "
          "%d elsewhere" % (at_streamer, at_converter, at_buffer,
                            emitted - received - at_streamer - at_converter - at_buffer))
    stream.close()


def configuration_remotely(server, kits, repeats, layers):
    model = kits.kit.get_model()
    configuration = _configurations.populated(cfg, "FennicConfiguration", layers)
    events = event.fennic_config_to_event(configuration)
    per_group = {g: sum(type(e).__name__ in names for e in events) for g, names in GROUPS.items()}
    before = {}

    def count():
        before.update({g: server.ask("group_word_count", g) for g in per_group})

    def taken(_):
        for g, words in per_group.items():
            if not server.ask("await_group_words", g, before[g] + words):
                raise RuntimeError("the chip did not take the configuration")

    calls, landed = benchkit.call_and_arrival(repeats, lambda: model.apply_configuration(configuration), taken,
                                              before=count)
    print("fully populated configuration (%d write events) applied through the model's proxy: "
          "call %.1f ms (best of %d, median %.1f ms), on the chip %.1f ms (best, median %.1f ms)"
          % (len(events), min(calls) * 1e3, repeats, benchkit.median(calls) * 1e3, min(landed) * 1e3,
             benchkit.median(landed) * 1e3))
    benchkit.figure("configuration call", min(calls) * 1e3, "ms")
    benchkit.figure("configuration on the chip", min(landed) * 1e3, "ms")


def main():
    parser = benchkit.arguments(__doc__, events=20_000_000, repeats=5)
    parser.add_argument("--layers", type=int, default=len(_configurations.FEATURES),
                        help="layers of the configuration filled (from the first)")
    args = parser.parse_args()
    with benchkit.served_device("fennic/fennic_kit_server.py", "kit server", "FENNIC-BENCH", "kits", "kit",
                                "FennicDevKit") as (server, kits, opened):
        print("opening the kit (bring-up included): %.0f ms" % (opened * 1e3))
        events_to_buffer(server, kits, args.events)
        configuration_remotely(server, kits, args.repeats, args.layers)
    benchkit.report(args)


if __name__ == "__main__":
    main()
