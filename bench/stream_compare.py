"""Events per second through ostrel's event stream beside dv-processing's network stream.

    python3 bench/stream_compare.py [STREAM_BENCH] [--cores 2,3] [--events N] [--batches 1024,32768] [--runs R]

ostrel: STREAM_BENCH (default build-release/bench/stream_bench; build it in Release): a streaming
node publishes batches of 40-byte vantor::Event records over TCP on 127.0.0.1 to a receiving node,
whose subscriber thread hands them to an EventCounterSink (C++). dv-processing: a NetworkWriter
(TCP on 127.0.0.1, compression off) writes EventStores of the same size to a NetworkReader, whose
batches are counted as they come (getNextEventBatch). Both sides send the same number of events in
batches of the same size, rotating through 8 distinct batches, and keep at most about 16 MB in
flight, so a sender faster than its reader is paced rather than thinned. Both sides run pinned to the
same cores: --cores pins the script (without it, pin the whole script with taskset); the ostrel
benchmark and the dv-processing child (one process per run) inherit the script's pinning.

Runs alternate (one ostrel run, one dv-processing run, ...) so that both see the same load. Printed:
the median rates, the ratio ostrel / dv-processing of each run as min, median and max, and what was
dropped and where (ostrel: at the streamer, input and socket; at the counter's input; dv-processing:
events written and never read).
"""
import argparse
import json
import os
import pathlib
import socket
import statistics
import subprocess
import sys
import time

import benchkit
import comparison

WIDTH, HEIGHT = 640, 480


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ostrel_run(bench, events, batch):
    out = subprocess.run([str(bench), "--events", str(events), "--batch", str(batch), "--json"], check=True,
                         capture_output=True, text=True).stdout
    row = json.loads(out.strip().splitlines()[-1])
    return row["rate"], {"at the streamer": row["dropped_streamer"], "at the counter": row["dropped_counter"],
                         "missing": row["events"] - row["counted"] - row["dropped_streamer"] - row["dropped_counter"]}


def dv_stores(dv, np, batch):
    rng = np.random.RandomState(12345)
    stores = []
    for k in range(8):
        store = dv.EventStore()
        xs = (rng.randint(0, WIDTH, size=batch)).tolist()
        ys = (rng.randint(0, HEIGHT, size=batch)).tolist()
        ps = (rng.randint(0, 2, size=batch)).astype(bool).tolist()
        for i in range(batch):
            store.push_back(k * batch + i, xs[i], ys[i], ps[i])
        stores.append(store)
    return stores


def dv_run(dv, stores, events, batch):
    port = free_port()
    stream = dv.io.Stream.EventStream(0, "events", "bench", (WIDTH, HEIGHT))
    stream.setCompression(dv.CompressionType.NONE)
    writer = dv.io.NetworkWriter("127.0.0.1", port, stream)
    reader = dv.io.NetworkReader("127.0.0.1", port)
    deadline = time.perf_counter() + 10
    while writer.getClientCount() == 0:
        if time.perf_counter() > deadline:
            raise RuntimeError("the dv-processing reader did not connect")
        time.sleep(0.001)
    window = max(4 * batch, (16 << 20) // 16)  # dv's event is 16 bytes in memory
    events = -(-events // batch) * batch  # whole batches, as the ostrel side sends
    sent = received = 0
    k = 0
    start = last = time.perf_counter()
    while received < events:
        while sent < events and sent - received < window:
            writer.writeEvents(stores[k % len(stores)])
            k += 1
            sent += batch
        got = reader.getNextEventBatch()
        now = time.perf_counter()
        if got is not None:
            received += got.size()
            last = now
        elif now - last > 2:
            break
    KEPT.extend([writer, reader])  # never destroyed: see dv_child
    return received / (last - start), {"written, never read": sent - received}


KEPT = []


def dv_child(events, batch):
    """One dv-processing run in a process of its own, which ends without destroying the
    writer and reader (their destructors wait for a thread that needs the interpreter lock)."""
    import dv_processing as dv
    import numpy as np
    rate, lost = dv_run(dv, dv_stores(dv, np, batch), events, batch)
    print(json.dumps({"rate": rate, "lost": lost}), flush=True)
    os._exit(0)


def dv_process_run(events, batch):
    out = subprocess.run([sys.executable, __file__, "--dv-child", "--events", str(events), "--batches", str(batch)],
                         check=True, capture_output=True, text=True, timeout=600).stdout
    row = json.loads(out.strip().splitlines()[-1])
    return row["rate"], row["lost"]


def main():
    parser = benchkit.arguments(__doc__)
    parser.add_argument("bench", nargs="?", default="build-release/bench/stream_bench")
    parser.add_argument("--events", type=int, default=20_000_000)
    parser.add_argument("--batches", default="1024,32768", help="batch sizes, comma-separated")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cores", default="", help="cores both sides run on, comma-separated (default: as started)")
    parser.add_argument("--dv-child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.dv_child:
        dv_child(args.events, int(args.batches))
    if args.cores:
        os.sched_setaffinity(0, {int(c) for c in args.cores.split(",")})
    code = comparison.missing(args.bench, "build stream_bench first")
    if code is not None:
        return code
    bench = pathlib.Path(args.bench)
    sizes = [int(b) for b in args.batches.split(",")]
    ours, theirs, dropped = {}, {}, {}
    for run in range(args.runs):
        for n in sizes:
            rate, lost = ostrel_run(bench, args.events, n)
            ours.setdefault(n, []).append(rate)
            for where, count in lost.items():
                dropped.setdefault(("ostrel", n, where), []).append(count)
            rate, lost = dv_process_run(args.events, n)
            theirs.setdefault(n, []).append(rate)
            for where, count in lost.items():
                dropped.setdefault(("dv-processing", n, where), []).append(count)
        print(f"run {run + 1} of {args.runs} done", file=sys.stderr)

    cores = sorted(os.sched_getaffinity(0))
    print(f"cores {','.join(map(str, cores))}, load {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} at the end")
    print(f"{args.events} events per run, {args.runs} runs; rates are medians in M events/s; "
          f"ratio = ostrel / dv-processing per run")
    print(f"{'batch':>7}{'ostrel':>9}{'dv':>8}{'ratio min':>11}{'median':>8}{'max':>8}   ostrel min/median/max")
    for n in sizes:
        ratios = [a / b for a, b in zip(ours[n], theirs[n])]
        print(f"{n:>7}{statistics.median(ours[n]) / 1e6:>9.2f}{statistics.median(theirs[n]) / 1e6:>8.2f}"
              f"{min(ratios):>11.2f}{statistics.median(ratios):>8.2f}{max(ratios):>8.2f}   "
              f"{min(ours[n]) / 1e6:.2f} / {statistics.median(ours[n]) / 1e6:.2f} / {max(ours[n]) / 1e6:.2f}")
        benchkit.figure(f"batches of {n}: ostrel", statistics.median(ours[n]), "events/s")
        benchkit.figure(f"batches of {n}: ostrel / dv-processing", statistics.median(ratios), "x")
    for n in sizes:
        print(f"batches of {n}, ratio per run: " + " ".join(f"{a / b:.2f}" for a, b in zip(ours[n], theirs[n])))
    print("dropped (events, summed over the runs):")
    for (side, n, where), counts in sorted(dropped.items()):
        print(f"  {side}, batches of {n}, {where}: {sum(counts)}")
    benchkit.report(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
