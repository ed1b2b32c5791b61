"""Times the emulated mirel boards end to end through a device server in another process.

    OSTREL_BUILD_DIR=build-release PYTHONPATH=build-release/python taskset -c 2,3,4,5 \\
        python3 bench/families/mirel/mirel_devkit_bench.py

The device server (tests/families/mirel/mirel_board_server.py, ostrel.OstrelNode) opens an
emulated mirel dev kit with its node's open_dev_kit. Events: the emulated chip sends DVS events
unthrottled; they go through the emulated FX3 board, USB, the link's reader/writer, the chip
module and the model's worker to its source node, through the server's stream graph
(MirelDvsToVantorConverter, VantorEventStreamer) over ZeroMQ to this process's receiving node,
into its buffer sink, drained here as Python objects. The chip outruns that road, so the
bounded queues on it drop what it cannot carry: the figure is the road's rate, and the
drops are reported by stage. The same figure of the mirel2 dev kit
(bench/families/mirel2/mirel2_devkit_bench.py) is measured in the same run, for comparison;
bench/alternate.py runs the two as alternated pairs (--no-mirel2 here).
Configuration: a fully populated configuration (606,288 memory cells) applied through the
model's proxy: the call, and until the emulated chip has parsed every word. The test board:
events per second read through its driver's proxy while its link runs (--no-test-board leaves it
out: its FPGA takes 5 s to settle). --layers fills fewer layers of the configuration.
"""
import json
import pathlib
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2]))

import benchkit  # noqa: E402

benchkit.helpers("mirel")

import ostrel  # noqa: E402
from ostrel.mirel import configuration as cfg  # noqa: E402
from ostrel.mirel import event  # noqa: E402

_configurations = benchkit.load("families/mirel/mirel_configuration_bench.py")

MIREL2_BENCH = benchkit.ROOT / "bench" / "families" / "mirel2" / "mirel2_devkit_bench.py"
KIT, TEST_BOARD = "KIT-BENCH", "TB-BENCH"


def events_to_buffer(server, boards, total):
    kit = boards.MirelDevKit
    assert kit.get_model_source_node().add_destination(boards.stream.get_node_input(0))
    stream = benchkit.BufferedStream(server.stream)
    probe = ostrel._emulation.mirel_dvs_word(True, 127, 127, 9, 0)
    stream.wait_for(server, probe, KIT)

    words = [ostrel._emulation.mirel_dvs_word(i % 2 == 0, (3 * i) % 128, (7 * i) % 128, 9, 0) for i in range(4096)]
    received, emitted, elapsed, (at_streamer, at_converter, at_buffer) = stream.play(
        server, boards.stream, words, total, KIT)
    rate = stream.report(received, emitted, elapsed, "mirel dev kit: ")
    # The rest went before the stream graph (the chip module's inbox) or between the sockets.
    print("mirel dev kit: dropped: %d at the server's streamer, %d at its converter's input, %d at this "
          "process's buffer input, %d elsewhere" % (at_streamer, at_converter, at_buffer,
                                                     emitted - received - at_streamer - at_converter - at_buffer))
    stream.close()
    return rate


def configuration_remotely(server, boards, repeats, layers):
    model = boards.MirelDevKit.get_model()
    configuration = _configurations.populated(cfg, "MirelConfiguration", layers)
    events = event.mirel_config_to_event(configuration)
    # The chip's input groups the events go in: 2 register writes, 4 memory writes, 1 the rest.
    per_group = {1: 0, 2: 0, 4: 0}
    for e in events:
        per_group[2 if isinstance(e, event.WriteRegisterValue) else 4 if isinstance(e, event.WriteMemoryValue)
                  else 1] += 1
    parsed = {group: len(server.ask("group_words", KIT, group)) for group in per_group}

    def all_parsed(_):
        for group, count in per_group.items():
            parsed[group] += count
            if not server.ask("await_group_words", KIT, group, parsed[group]):
                raise RuntimeError("the chip did not parse the configuration")

    calls, landed = benchkit.call_and_arrival(repeats, lambda: model.apply_configuration(configuration), all_parsed)
    print("mirel dev kit: fully populated configuration (%d write events) applied through the model's proxy: "
          "call %.1f ms (best of %d, median %.1f ms; aim: under 1 s), on the chip %.1f ms (best, median %.1f ms; "
          "aim: under 3 s)" % (len(events), min(calls) * 1e3, repeats, benchkit.median(calls) * 1e3,
                              min(landed) * 1e3, benchkit.median(landed) * 1e3))
    benchkit.figure("mirel dev kit: configuration call", min(calls) * 1e3, "ms")
    benchkit.figure("mirel dev kit: configuration on the chip", min(landed) * 1e3, "ms")


def test_board_stream(server, boards, total):
    board = boards.MirelTestBoard
    with tempfile.NamedTemporaryFile(suffix=".bit") as bit:
        bit.write(b"head\xff\x01\x02\xff")
        bit.flush()
        if not board.configure(bit.name, True):  # loads, waits for the FPGA, starts the link
            raise RuntimeError("the test board did not configure")
    words = [ostrel._emulation.mirel_spike_word(i % 9, i % 1024, i % 64, (7 * i) % 64, 0) for i in range(4096)]
    repetitions = -(-total // len(words))
    received, start = 0, time.perf_counter()
    server.ask("play", TEST_BOARD, words, 0, repetitions, False)
    last, idle_since = start, None
    while received < repetitions * len(words):
        got = len(board.read())
        now = time.perf_counter()
        if got:
            received, last, idle_since = received + got, now, None
        elif idle_since is None:
            idle_since = now
        elif now - idle_since > 2:
            break
    print("mirel test board: events read through the driver's proxy: %d of %d in %.3f s: %.0f events/s"
          % (received, repetitions * len(words), last - start, received / (last - start)))
    benchkit.figure("mirel test board: events read through the driver's proxy", received / (last - start), "events/s")


def mirel2_rate(total):
    result = subprocess.run([sys.executable, str(MIREL2_BENCH), "--events", str(total), "--repeats", "1", "--json"],
                            capture_output=True, text=True, timeout=1800)
    try:
        figures = {row["figure"]: row["value"] for row in json.loads(result.stdout.splitlines()[-1])["figures"]}
    except (IndexError, KeyError, TypeError, ValueError):
        figures = {}
    if "events to a buffer sink" not in figures:
        print("the mirel2 dev kit's benchmark gave no figure:\n" + result.stdout + result.stderr)
        return None
    return figures["events to a buffer sink"]


def main():
    parser = benchkit.arguments(__doc__, events=20_000_000, test_board_events=2_000_000, repeats=5,
                                layers=len(_configurations.FEATURES))
    parser.add_argument("--no-mirel2", action="store_true", help="leave out the mirel2 dev kit's figure")
    parser.add_argument("--no-test-board", action="store_true", help="leave out the test board")
    args = parser.parse_args()

    boards = ["kit:" + KIT] + ([] if args.no_test_board else ["tb:" + TEST_BOARD])
    with benchkit.device_server("mirel/mirel_board_server.py", "board server", devices=boards, timeout=120) as server:
        start = time.perf_counter()
        if server.ask("open_dev_kit", KIT) != "ok" or (
                not args.no_test_board and server.ask("open_mirel_testboard", TEST_BOARD) != "ok"):
            raise RuntimeError("the boards did not open")
        print("opening %s (the kit's bring-up included): %.0f ms"
              % ("the kit" if args.no_test_board else "both boards", (time.perf_counter() - start) * 1e3))
        served = benchkit.mirror(server, "boards")
        rate = events_to_buffer(server, served, args.events)
        configuration_remotely(server, served, args.repeats, args.layers)
        if not args.no_test_board:
            test_board_stream(server, served, args.test_board_events)
        ostrel.close_remote_node("boards")
    if not args.no_mirel2:
        other = mirel2_rate(args.events)
        if other:
            print("mirel2 dev kit, same run: %.0f events/s; mirel at %.0f %% of it (aim: at least 80 %%)"
                  % (other, 100 * rate / other))
            benchkit.figure("mirel dev kit against mirel2's", 100 * rate / other, "%")
    benchkit.report(args)


if __name__ == "__main__":
    main()
