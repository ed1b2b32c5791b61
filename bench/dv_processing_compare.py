"""Events per second of ostrel's filter nodes beside the fastest equivalent operations of dv-processing.

    python3 bench/dv_processing_compare.py [FILTER_BENCH] [--runs N] [--min-time SECONDS] [--sizes 1024,...]

Runs FILTER_BENCH (default build-release/bench/filter_bench; build it in Release) and the
dv-processing operations in turns, N times (default 5): one ostrel run, then one dv-processing run,
and so on, so that both sides see the same machine load. Pin the whole script to one core
(`taskset -c 2 python3 ...`): the benchmark inherits it.

Both sides work on the same events and rotate through the same distinct batches (64 at 1k and 32k
events, 8 at 1M), so neither can learn one batch: events come from a Mersenne twister seeded with
12345, as x, y and polarity of one event after another on a 640 x 480 sensor, timestamps 0, 1, 2,
...; batch k holds events k n to (k + 1) n - 1. The kept fractions printed for both sides show that
they selected the same events.

Pairs (ostrel node: the fastest dv-processing call that does the same selection or mapping):
  member select on polarity 1: polarityFilter(events, True)
  crop to x 160..479, y 120..359: maskFilter(events, mask of that rectangle)
      (faster than roiFilter; neither moves the events to the region's origin, the crop node does)
  rescale by 2 and 2: scale(events, 2, 2)
  crop, decimate 1 in 4, rescale: maskFilter then scale (dv-processing has no decimation: it does less work)
The type filter, decimation and `copy` (a new batch copied from the input: the ceiling) have no
counterpart and are printed alone.

For each operation and size: the median rates of both sides over the runs, and the ratio
ostrel / dv-processing of each run as min, median and max.
"""
import json
import pathlib
import statistics
import subprocess
import sys
import time

import benchkit
import comparison

SIZES = [1 << 10, 1 << 15, 1 << 20]
WIDTH, HEIGHT = 640, 480
ROI = (160, 120, 479, 359)  # left column, first row, right column, last row; both edges kept


def distinct_batches(n):
    return 8 if n >= 1 << 20 else 64


class MersenneTwister:
    """std::mt19937 as the C++ side draws it (numpy's RandomState gives the same 32-bit words)."""

    def __init__(self, np, seed):
        self.state = np.random.RandomState(seed)
        self.np = np

    def words(self, count):
        return self.state.randint(0, 2 ** 32, size=count, dtype=self.np.uint32)


def make_stores(dv, np, n):
    raw = MersenneTwister(np, 12345).words(3 * n * distinct_batches(n))
    xs, ys, ps = (raw[0::3] % WIDTH).tolist(), (raw[1::3] % HEIGHT).tolist(), (raw[2::3] & 1).astype(bool).tolist()
    stores = []
    for k in range(distinct_batches(n)):
        store = dv.EventStore()
        for t in range(k * n, (k + 1) * n):
            store.push_back(t, xs[t], ys[t], ps[t])
        stores.append(store)
    return stores


def ostrel_run(bench, min_time, sizes):
    only = "--benchmark_filter=/(%s)$" % "|".join(map(str, sizes))
    out = subprocess.run([str(bench), "--benchmark_format=json", f"--benchmark_min_time={min_time}", only],
                         check=True, capture_output=True, text=True).stdout
    rates = {}
    for row in json.loads(out)["benchmarks"]:
        name, size = row["name"].split("/")
        rates[(name, int(size))] = (row["items_per_second"], row.get("kept"))
    return rates


def dv_rate(operation, stores, n, budget):
    """Events per second over calls that rotate through the distinct batches, and the kept fraction."""
    for store in stores[:2]:
        operation(store)
    calls, kept, began = 0, 0, time.perf_counter()
    while True:
        for store in stores:
            kept += operation(store).size()
        calls += len(stores)
        took = time.perf_counter() - began
        if took >= budget:
            return calls * n / took, kept / (calls * n)


def main():
    parser = benchkit.arguments(__doc__)
    parser.add_argument("bench", nargs="?", default="build-release/bench/filter_bench")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--min-time", type=float, default=0.2, help="seconds per measurement")
    parser.add_argument("--sizes", default=",".join(map(str, SIZES)), help="batch sizes, comma-separated")
    args = parser.parse_args()
    sizes = [int(n) for n in args.sizes.split(",")]
    code = comparison.missing(args.bench, "build the benchmarks first")
    if code is not None:
        return code
    import dv_processing as dv
    import numpy as np
    bench = pathlib.Path(args.bench)

    mask = np.zeros((HEIGHT, WIDTH), dtype=np.uint8)
    left, top, right, bottom = ROI
    mask[top:bottom + 1, left:right + 1] = 255
    pairs = [
        ("copy", None),
        ("typeFilter", None),
        ("memberSelect", lambda s: dv.polarityFilter(s, True)),
        ("crop", lambda s: dv.maskFilter(s, mask)),
        ("decimate", None),
        ("rescale", lambda s: dv.scale(s, 2, 2)),
        ("cropDecimateRescale", lambda s: dv.scale(dv.maskFilter(s, mask), 2, 2)),
    ]
    stores = {n: make_stores(dv, np, n) for n in sizes}

    ostrel = {}  # (name, n) -> [rate per run]
    dvside = {}
    kept = {}
    for run in range(args.runs):
        for key, (rate, fraction) in ostrel_run(bench, args.min_time, sizes).items():
            ostrel.setdefault(key, []).append(rate)
            kept[key] = [fraction, None]
        for n in sizes:
            for name, operation in pairs:
                if operation is not None:
                    rate, fraction = dv_rate(operation, stores[n], n, args.min_time)
                    dvside.setdefault((name, n), []).append(rate)
                    kept[(name, n)][1] = fraction
        print(f"run {run + 1} of {args.runs} done", file=sys.stderr)

    print(f"{args.runs} runs; rates are medians in M events/s; ratio = ostrel / dv-processing per run")
    print(f"{'operation':<21}{'events':>9}{'ostrel':>10}{'dv':>9}{'ratio min':>11}{'median':>8}{'max':>8}"
          f"{'kept ostrel':>13}{'kept dv':>9}")
    for n in sizes:
        for name, operation in pairs:
            rates = ostrel[(name, n)]
            line = f"{name:<21}{n:>9}{statistics.median(rates) / 1e6:>10.1f}"
            if operation is None:
                line += f"{'-':>9}{'-':>11}{'-':>8}{'-':>8}{kept[(name, n)][0]:>13.4f}{'-':>9}"
            else:
                dvr = dvside[(name, n)]
                ratios = [a / b for a, b in zip(rates, dvr)]
                line += (f"{statistics.median(dvr) / 1e6:>9.1f}{min(ratios):>11.2f}{statistics.median(ratios):>8.2f}"
                         f"{max(ratios):>8.2f}{kept[(name, n)][0]:>13.4f}{kept[(name, n)][1]:>9.4f}")
            print(line)
            benchkit.figure(f"{name}/{n} ostrel", statistics.median(rates), "events/s")
            if operation is not None:
                benchkit.figure(f"{name}/{n} ostrel / dv-processing", statistics.median(ratios), "x")
    benchkit.report(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
