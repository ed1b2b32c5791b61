"""Times an emulated arbel dev kit end to end through a device server in another process.

    OSTREL_BUILD_DIR=build-release PYTHONPATH=build-release/python taskset -c 2,3,4,5 \\
        python3 bench/families/arbel/arbel_devkit_bench.py

The device server (tests/families/arbel/arbel_kit_server.py, the family's instance of
tests/python/kit_server.py) holds an opened emulated kit. Configuration: the full-size
configuration of arbel_translation_bench.py applied through the model's proxy: the call (the
record sent, validated, padded, translated and written over the SPI link on the server), and until
the emulated chip holds every word (the configuration clears the network state, so the model's
last write restarts the timestamp: the link delivers it after every word). Aims: the call at most 0.3 s, the chip complete at most 1 s. Events: the emulated chip
sends output spikes unthrottled; they go through the emulated FX3 board, USB, the link's
reader/writer, the chip module and the model's worker to its source node, through the server's
stream graph (ArbelSpikeToVantorConverter, VantorEventStreamer) over ZeroMQ to this process's
receiving node, into its buffer sink, which this thread drains as Python objects. Aim: at least
1 M events/s (mirel2_devkit_bench.py gives mirel2's figure on the same road).
"""
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2]))

import benchkit  # noqa: E402

benchkit.helpers("arbel")

from ostrel import arbel  # noqa: E402
from ostrel.arbel import event as ev  # noqa: E402

_configurations = benchkit.load("families/arbel/arbel_translation_bench.py")


def configuration_remotely(server, kits, repeats):
    model = kits.kit.get_daughter_board(0).get_model()
    configuration = _configurations.full_size()
    assert configuration.clear_network_state
    writes = len(arbel.arbel_configuration_to_event(configuration))

    def step():
        # One processing step moves the chip's timestamp away from 0.
        model.write([ev.TriggerProcessing()])
        while server.chip("timestamp") == 0:
            pass

    def complete(_):
        start = time.perf_counter()
        while server.chip("timestamp") != 0:
            if time.perf_counter() - start > 60:
                raise RuntimeError("the chip did not take the configuration")

    calls, landed = benchkit.call_and_arrival(repeats, lambda: model.apply_configuration(configuration), complete,
                                              before=step)
    print("full-size configuration (%d writes before padding) applied through the model's proxy: "
          "call %.1f ms (best of %d, median %.1f ms; aim <= 300 ms), chip complete %.1f ms (best, median %.1f ms; "
          "aim <= 1000 ms)"
          % (writes, min(calls) * 1e3, repeats, benchkit.median(calls) * 1e3, min(landed) * 1e3,
             benchkit.median(landed) * 1e3))
    benchkit.figure("configuration call", min(calls) * 1e3, "ms")
    benchkit.figure("configuration on the chip", min(landed) * 1e3, "ms")


def events_to_buffer(server, kits, total):
    board = kits.kit.get_daughter_board(0)
    assert board.get_model_source_node().add_destination(kits.stream.get_node_input(0))
    stream = benchkit.BufferedStream(server.stream)
    probe = server.chip("spike_word", 7, 0)
    stream.wait_for(server, probe)

    words = [server.chip("spike_word", i % 8, i) for i in range(256)]
    received, emitted, elapsed, _ = stream.play(server, kits.stream, words, total)
    print("output spikes to a Python client's buffer sink: %d of %d sent in %.3f s: %.0f events/s (aim >= 1 M; "
          "%d lost on the way)" % (received, emitted, elapsed, received / elapsed, emitted - received))
    benchkit.figure("output spikes to a buffer sink", received / elapsed, "events/s")
    stream.close()


def main():
    args = benchkit.arguments(__doc__, events=10_000_000, repeats=5).parse_args()
    with benchkit.served_device("arbel/arbel_kit_server.py", "kit server", "ARBEL-BENCH", "kits", "kit") as (
            server, kits, _):
        start = time.perf_counter()
        kits.kit.get_daughter_board(0).get_model().get_configuration()
        print("first call through the model (the chip brought up): %.0f ms" % ((time.perf_counter() - start) * 1e3))
        configuration_remotely(server, kits, args.repeats)
        events_to_buffer(server, kits, args.events)
    benchkit.report(args)


if __name__ == "__main__":
    main()
