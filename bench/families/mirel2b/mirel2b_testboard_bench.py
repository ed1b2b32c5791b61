"""Times an emulated mirel2b test board end to end through a device server in another process.

    OSTREL_BUILD_DIR=build-release PYTHONPATH=build-release/python taskset -c 2,3,4,5 \\
        python3 bench/families/mirel2b/mirel2b_testboard_bench.py

The device server (tests/families/mirel2b/mirel2b_board_server.py, ostrel.OstrelNode) holds an
opened, brought-up emulated test board. Configuration: the largest configuration the memory
tables allow (about 607,000 write events) applied through the model's proxy: the call (the
record sent, validated, translated and queued on the server), and until the emulated chip has
parsed every event. Events: the emulated chip sends spikes unthrottled; they go through the
emulated FX3 board, USB, the link, the chip module and the model's worker into a counter the
server serves, which this process reads through its proxy.
"""
import pathlib
import sys
import time

TESTS = pathlib.Path(__file__).resolve().parents[3] / "tests"
HELPERS = [str(TESTS / "python"), str(TESTS / "families" / "mirel2b")]
sys.path[:0] = HELPERS

import ostrel  # noqa: E402
from servers import OneDeviceServer  # noqa: E402
from ostrel.mirel2b import event  # noqa: E402
from mirel2b_configurations import largest  # noqa: E402

SERVER_SCRIPT = TESTS / "families" / "mirel2b" / "mirel2b_board_server.py"
SERVER_ID, CLIENT_ID = 1, 2
SERIAL = "TB-BENCH"
EVENTS = 20_000_000


def Server():
    return OneDeviceServer(SERVER_SCRIPT, "board server", SERIAL, timeout=120)


def apply_largest(server, board):
    configuration = largest()
    events = len(event.mirel_configuration_to_event(configuration))
    start = time.perf_counter()
    board.get_model().apply_configuration(configuration)
    returned = time.perf_counter() - start
    if not server.ask("await_input_events", events):
        raise RuntimeError("the chip did not parse every event")
    complete = time.perf_counter() - start
    print("largest configuration (%d write events): the call returned in %.3f s (aim 0.5 s), the chip had it all "
          "in %.3f s (aim 3 s)" % (events, returned, complete))


def events_to_counter(server, boards, board):
    counter = boards.output_counter
    assert board.get_model_source_node().add_destination(counter.get_input_channel())
    words = [i % 9 << 22 | i % 1024 << 12 | i % 64 << 6 | 7 * i % 64 for i in range(4096)]
    repetitions = -(-EVENTS // len(words))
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


def main():
    server = Server()
    try:
        ostrel.setup_local_node(server.pull, server.pub, CLIENT_ID)
        ostrel.open_remote_node(SERVER_ID, "boards")
        boards = ostrel.boards
        (info,) = [i for i in boards.DeviceController.get_unopened_devices()
                   if i.device_type_name == "Mirel2bTestboard"]
        boards.DeviceController.open_device(info, "board")
        board = boards.board
        board.start_reader_writer()
        apply_largest(server, board)
        events_to_counter(server, boards, board)
        boards.DeviceController.close_device("board")
        ostrel.close_remote_node("boards")
    finally:
        server.close()


if __name__ == "__main__":
    main()
