"""Latency of a device server's calls while its emulated chip streams unthrottled, against the same calls idle.

    OSTREL_BUILD_DIR=build-release PYTHONPATH=build-release/python taskset -c 2,3,4,5 \\
        python3 bench/families/mirel2/mirel2_control_under_stream_bench.py [--calls 2000] [--rounds 5] [--server-cores 2]

The device server (tests/families/mirel2/mirel2_kit_server.py, ostrel.OstrelNode) holds an opened
emulated mirel2 kit whose model feeds the server's stream graph (Mirel2DvsToVantorConverter,
VantorEventStreamer); this process subscribes to that stream with a receiving node and a counter.
Every thread of the server is pinned to the first --server-cores cores this script may use, this
process to the others (to all of them when there are no others).

Rounds alternate: the chip idle, then the chip sending spikes unthrottled and without end (stopped
at the round's end). In each, this process times --calls calls one after the other of each kind:
a device-controller call (DeviceController.get_unopened_devices) and a board call (the opened
kit's daughter board's dropped_packets). Printed: p50 and p99 of each kind idle and streaming side
by side, pooled over the rounds and as min / median / max of the rounds' figures, with the events
that reached this process while streaming and the load average.
"""
import os
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2]))

import benchkit  # noqa: E402

benchkit.helpers("mirel2")

import ostrel  # noqa: E402

SERIAL = "KIT-CONTROL"


def pin_process(pid, cores):
    """Pins every thread the process has now; threads it starts later inherit their starter's cores."""
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            os.sched_setaffinity(int(task), cores)
        except ProcessLookupError:  # a thread that ended meanwhile
            pass


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def timed(call, count):
    times = []
    for _ in range(count):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return times


def main():
    args = benchkit.arguments(__doc__, calls=2000, rounds=5, server_cores=2).parse_args()
    cores = sorted(os.sched_getaffinity(0))
    server_cores = set(cores[:args.server_cores])
    client_cores = set(cores[args.server_cores:]) or set(cores)
    os.sched_setaffinity(0, client_cores)
    with benchkit.served_device("mirel2/mirel2_kit_server.py", "kit server", SERIAL, "kits", "kit") as (
            server, kits, _):
        board = kits.kit.get_daughter_board(0)
        assert board.get_model_source_node().add_destination(kits.stream.get_node_input(0))
        receiver = ostrel.ZMQReceivingNode_vantor.Event()
        counter = ostrel.EventCounterSink_vantor_event()
        receiver.add_destination(counter.get_input_channel())
        receiver.set_receiver_endpoint(server.stream)
        words = [ostrel._emulation.mirel2_spike_word(i % 9, i % 1024, i % 64, (7 * i) % 64, 0) for i in range(4096)]
        calls = {"device-controller call": lambda: kits.DeviceController.get_unopened_devices(),
                 "board call": lambda: board.dropped_packets()}
        # times[kind, state] = [[seconds of each call] of each round]
        times, received = {}, []
        load_before = os.getloadavg()
        for round_ in range(args.rounds):
            for state in ("idle", "streaming"):
                if state == "streaming":
                    counter.get_count()
                    server.ask("play", words, 0, 0, False)
                    # Until the stream runs flat out: its first events reached this process.
                    deadline = time.monotonic() + 60
                    while counter.get_count() == 0:
                        assert time.monotonic() < deadline, "the stream never reached this process"
                        time.sleep(0.001)
                pin_process(server.proc.pid, server_cores)
                try:
                    for kind, call in calls.items():
                        times.setdefault((kind, state), []).append(timed(call, args.calls))
                finally:
                    if state == "streaming":
                        server.ask("stop_output")
                        received.append(counter.get_count())
            print("round %d of %d done (load %.2f)" % (round_ + 1, args.rounds, os.getloadavg()[0]), file=sys.stderr,
                  flush=True)
        load_after = os.getloadavg()
        receiver.remove_destination(counter.get_input_channel())
        del receiver

    print("server on cores %s, this process on %s; load average (1, 5, 15 min) %.2f %.2f %.2f before, "
          "%.2f %.2f %.2f after" % (",".join(map(str, sorted(server_cores))), ",".join(map(str, sorted(client_cores))),
                                    *load_before, *load_after))
    print("%d calls of each kind per round, %d rounds alternated (idle, streaming); ms, pooled over the rounds, "
          "then min / median / max of the rounds" % (args.calls, args.rounds))
    print("%-24s %-5s %10s %10s   %-26s %-26s" % ("call", "", "idle", "streaming", "idle (rounds)", "streaming (rounds)"))
    for kind in calls:
        for name, fraction in (("p50", 0.5), ("p99", 0.99)):
            row = {}
            for state in ("idle", "streaming"):
                rounds = times[kind, state]
                pooled = percentile([t for r in rounds for t in r], fraction) * 1e3
                each = [percentile(r, fraction) * 1e3 for r in rounds]
                row[state] = (pooled, "%.3f / %.3f / %.3f" % (min(each), statistics.median(each), max(each)))
                benchkit.figure("%s %s, %s" % (kind, name, state), pooled, "ms")
            print("%-24s %-5s %10.3f %10.3f   %-26s %-26s" % (kind, name, row["idle"][0], row["streaming"][0],
                                                           row["idle"][1], row["streaming"][1]))
    print("events that reached this process while streaming, per round: %s"
          % " ".join("%.1f M" % (n / 1e6) for n in received))
    benchkit.report(args)


if __name__ == "__main__":
    main()
