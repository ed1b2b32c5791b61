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
events per second read through its driver's proxy while its link runs.
"""
import argparse
import pathlib
import re
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[3]
TESTS = ROOT / "tests"
HELPERS = [str(TESTS / "python"), str(TESTS / "families" / "mirel"), str(ROOT / "bench" / "families" / "mirel")]
sys.path[:0] = HELPERS

import ostrel  # noqa: E402
from servers import ScriptServer  # noqa: E402
from ostrel.mirel import configuration as cfg  # noqa: E402
from ostrel.mirel import event  # noqa: E402
from mirel_configuration_bench import populated  # noqa: E402

SERVER_SCRIPT = TESTS / "families" / "mirel" / "mirel_board_server.py"
MIREL2_BENCH = ROOT / "bench" / "families" / "mirel2" / "mirel2_devkit_bench.py"
SERVER_ID, CLIENT_ID = 1, 2
KIT, TEST_BOARD = "KIT-BENCH", "TB-BENCH"


class Server(ScriptServer):
    """The mirel board server holding the boards named "kit:SERIAL" or "tb:SERIAL"."""

    def __init__(self, *boards):
        super().__init__(SERVER_SCRIPT, "board server", list(boards), timeout=120)


def events_to_buffer(server, boards, total):
    kit = boards.MirelDevKit
    assert kit.get_model_source_node().add_destination(boards.stream.get_node_input(0))
    receiver = ostrel.ZMQReceivingNode_vantor.Event()
    buffer = ostrel.BufferSinkNode_vantor_event()
    receiver.add_destination(buffer.get_input_channel())
    receiver.set_receiver_endpoint(server.stream)
    probe = ostrel._emulation.mirel_dvs_word(True, 127, 127, 9, 0)
    for _ in range(500):  # until the subscription carries events
        server.ask("play", KIT, [probe], 0, 1, False)
        if buffer.get_events_blocking(100):
            break
    else:
        raise RuntimeError("the stream never reached this process")

    words = [ostrel._emulation.mirel_dvs_word(i % 2 == 0, (3 * i) % 128, (7 * i) % 128, 9, 0) for i in range(4096)]
    repetitions = -(-total // len(words))
    sent_before = server.ask("emitted", KIT)
    streamer_before = boards.stream.get_node(1).get_dropped_events()
    converter_before = boards.stream.get_node(0).get_dropped_events()
    buffer_before = buffer.get_dropped_events()
    received, start = 0, time.perf_counter()
    server.ask("play", KIT, words, 0, repetitions, False)
    last = start
    while received < repetitions * len(words):
        got = buffer.get_events_blocking(2000)
        if not got:
            break  # what has not come in 2 s is lost
        received += len(got)
        last = time.perf_counter()
    emitted = server.ask("emitted", KIT) - sent_before
    elapsed = last - start
    rate = received / elapsed
    print("mirel dev kit: events to a Python client's buffer sink: %d of %d sent in %.3f s: %.0f events/s "
          "(%d lost on the way)" % (received, emitted, elapsed, rate, emitted - received))
    # Where: the server's streamer (node 1: its full input, or its socket's byte bound), its converter's
    # input (node 0) and this process's buffer input; the rest went before the stream graph (the chip
    # module's inbox) or between the sockets.
    at_streamer = boards.stream.get_node(1).get_dropped_events() - streamer_before
    at_converter = boards.stream.get_node(0).get_dropped_events() - converter_before
    at_buffer = buffer.get_dropped_events() - buffer_before
    print("mirel dev kit: dropped: %d at the server's streamer, %d at its converter's input, %d at this "
          "process's buffer input, %d elsewhere" % (at_streamer, at_converter, at_buffer,
                                                     emitted - received - at_streamer - at_converter - at_buffer))
    receiver.remove_destination(buffer.get_input_channel())
    return rate


def configuration_remotely(server, boards, repeats):
    model = boards.MirelDevKit.get_model()
    configuration = populated(cfg, "MirelConfiguration")
    events = event.mirel_config_to_event(configuration)
    # The chip's input groups the events go in: 2 register writes, 4 memory writes, 1 the rest.
    per_group = {1: 0, 2: 0, 4: 0}
    for e in events:
        per_group[2 if isinstance(e, event.WriteRegisterValue) else 4 if isinstance(e, event.WriteMemoryValue)
                  else 1] += 1
    parsed = {group: len(server.ask("group_words", KIT, group)) for group in per_group}
    calls, landed = [], []
    for _ in range(repeats):
        start = time.perf_counter()
        model.apply_configuration(configuration)
        calls.append(time.perf_counter() - start)
        for group, count in per_group.items():
            parsed[group] += count
            if not server.ask("await_group_words", KIT, group, parsed[group]):
                raise RuntimeError("the chip did not parse the configuration")
        landed.append(time.perf_counter() - start)
    print("mirel dev kit: fully populated configuration (%d write events) applied through the model's proxy: "
          "call %.1f ms (best of %d, median %.1f ms; aim: under 1 s), on the chip %.1f ms (best, median %.1f ms; "
          "aim: under 3 s)" % (len(events), min(calls) * 1e3, repeats, sorted(calls)[repeats // 2] * 1e3,
                              min(landed) * 1e3, sorted(landed)[repeats // 2] * 1e3))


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


def mirel2_rate(total):
    result = subprocess.run([sys.executable, str(MIREL2_BENCH), "--events", str(total), "--repeats", "1"],
                            capture_output=True, text=True, timeout=1800)
    found = re.search(r"in [0-9.]+ s: ([0-9]+) events/s", result.stdout)
    if not found:
        print("the mirel2 dev kit's benchmark gave no figure:\n" + result.stdout + result.stderr)
        return None
    return float(found.group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--events", type=int, default=20_000_000)
    parser.add_argument("--test-board-events", type=int, default=2_000_000)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--no-mirel2", action="store_true", help="leave out the mirel2 dev kit's figure")
    args = parser.parse_args()

    server = Server("kit:" + KIT, "tb:" + TEST_BOARD)
    try:
        start = time.perf_counter()
        if server.ask("open_dev_kit", KIT) != "ok" or server.ask("open_mirel_testboard", TEST_BOARD) != "ok":
            raise RuntimeError("the boards did not open")
        print("opening both boards (the kit's bring-up included): %.0f ms" % ((time.perf_counter() - start) * 1e3))
        ostrel.setup_local_node(server.pull, server.pub, CLIENT_ID)
        ostrel.open_remote_node(SERVER_ID, "boards")
        rate = events_to_buffer(server, ostrel.boards, args.events)
        configuration_remotely(server, ostrel.boards, args.repeats)
        test_board_stream(server, ostrel.boards, args.test_board_events)
        ostrel.close_remote_node("boards")
    finally:
        server.close()
    if not args.no_mirel2:
        other = mirel2_rate(args.events)
        if other:
            print("mirel2 dev kit, same run: %.0f events/s; mirel at %.0f %% of it (aim: at least 80 %%)"
                  % (other, 100 * rate / other))


if __name__ == "__main__":
    main()
