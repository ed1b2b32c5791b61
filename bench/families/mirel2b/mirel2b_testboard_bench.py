"""Times an emulated mirel2b test board end to end through a device server in another process.

    OSTREL_BUILD_DIR=build-release PYTHONPATH=build-release/python taskset -c 2,3,4,5 \\
        python3 bench/families/mirel2b/mirel2b_testboard_bench.py

The device server (tests/families/mirel2b/mirel2b_board_server.py, ostrel.OstrelNode) holds an
opened, brought-up emulated test board. Configuration: the largest configuration the memory
tables allow (about 607,000 write events) applied through the model's proxy: the call (the
record sent, validated, translated and queued on the server), and until the emulated chip has
parsed every event. Events: the emulated chip sends spikes unthrottled; they go through the
emulated FX3 board, USB, the link, the chip module and the model's worker into a counter the
server serves, which this process reads through its proxy. --configuration populated applies the
tests' populated configuration instead, --events sets how many spikes the chip sends.
"""
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2]))

import benchkit  # noqa: E402

benchkit.helpers("mirel2b")

from ostrel.mirel2b import event  # noqa: E402
from mirel2b_configurations import largest, populated  # noqa: E402

CONFIGURATIONS = {"largest": largest, "populated": populated}


def apply_configuration(server, board, label):
    configuration = CONFIGURATIONS[label]()
    events = len(event.mirel_configuration_to_event(configuration))
    start = time.perf_counter()
    board.get_model().apply_configuration(configuration)
    returned = time.perf_counter() - start
    if not server.ask("await_input_events", events):
        raise RuntimeError("the chip did not parse every event")
    complete = time.perf_counter() - start
    print("%s configuration (%d write events): the call returned in %.3f s (aim 0.5 s), the chip had it all "
          "in %.3f s (aim 3 s)" % (label, events, returned, complete))
    benchkit.figure("configuration call", returned * 1e3, "ms")
    benchkit.figure("configuration on the chip", complete * 1e3, "ms")


def events_to_counter(server, boards, board, total_events):
    counter = boards.output_counter
    assert board.get_model_source_node().add_destination(counter.get_input_channel())
    words = [i % 9 << 22 | i % 1024 << 12 | i % 64 << 6 | 7 * i % 64 for i in range(4096)]
    repetitions = -(-total_events // len(words))
    counter.get_count()
    counted, start = 0, time.perf_counter()
    server.ask("play", words, 0, repetitions, True)
    last, total = start, repetitions * len(words)
    while counted < total:
        more = counter.get_count()
        if more:
            counted += more
            last = time.perf_counter()
        elif time.perf_counter() - last > 2:
            break  # what has not come in 2 s is lost
        else:
            time.sleep(0.005)
    elapsed = last - start
    print("events into a served counter: %d of %d in %.3f s: %.0f events/s (aim 1 M)"
          % (counted, total, elapsed, counted / elapsed))
    benchkit.figure("events into a served counter", counted / elapsed, "events/s")


def main():
    parser = benchkit.arguments(__doc__, events=20_000_000)
    parser.add_argument("--configuration", choices=list(CONFIGURATIONS), default="largest")
    args = parser.parse_args()
    with benchkit.served_device("mirel2b/mirel2b_board_server.py", "board server", "TB-BENCH", "boards", "board",
                                "Mirel2bTestboard", timeout=120) as (server, boards, _):
        board = boards.board
        board.start_reader_writer()
        apply_configuration(server, board, args.configuration)
        events_to_counter(server, boards, board, args.events)
    benchkit.report(args)


if __name__ == "__main__":
    main()
