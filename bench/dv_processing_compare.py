"""Events per second of ostrel's filter nodes beside the nearest operations of dv-processing.

Runs build/bench/filter_bench (or the path given as the first argument) and the dv-processing
operations in the same run, on the same camera events: both sides draw them from a Mersenne
twister seeded with 12345, as x, y and polarity of one event after another on a 640 x 480 sensor,
timestamps 0, 1, 2, ... The kept fractions printed for both sides show that they saw the same events.

Pairs (ostrel node: dv-processing call):
  member select on polarity 1: polarityFilter(events, True)
  crop to x 160..479, y 120..359: roiFilter(events, (160, 120, 320, 240))
  rescale by 2 and 2: scale(events, 2, 2)
  crop, decimate 1 in 4, rescale: roiFilter then scale (dv-processing has no decimation; it does less work)
The type filter and decimation have no counterpart and are printed alone.
"""
import json
import pathlib
import subprocess
import sys
import time

SIZES = [1 << 10, 1 << 15, 1 << 20]
ROI = (160, 120, 320, 240)


def ostrel_rates(bench):
    out = subprocess.run([str(bench), "--benchmark_format=json", "--benchmark_min_time=0.2"], check=True,
                         capture_output=True, text=True).stdout
    rates = {}
    for row in json.loads(out)["benchmarks"]:
        name, size = row["name"].split("/")
        rates[(name, int(size))] = (row["items_per_second"], row.get("kept"))
    return rates


def make_store(dv, np, n):
    raw = np.random.RandomState(12345).randint(0, 2 ** 32, size=3 * n, dtype=np.uint32)
    xs, ys, ps = (raw[0::3] % 640).tolist(), (raw[1::3] % 480).tolist(), (raw[2::3] & 1).astype(bool).tolist()
    store = dv.EventStore()
    for t, (x, y, p) in enumerate(zip(xs, ys, ps)):
        store.push_back(t, x, y, p)
    return store


def dv_rate(operation, store, n, budget=0.2):
    """Events per second of the fastest of repeated calls, and the kept fraction."""
    best, spent, kept = float("inf"), 0.0, 0
    while spent < budget or best == float("inf"):
        began = time.perf_counter()
        out = operation(store)
        took = time.perf_counter() - began
        best, spent, kept = min(best, took), spent + took, out.size()
    return n / best, kept / n


def main():
    try:
        import dv_processing as dv
        import numpy as np
    except ImportError:
        print("dv-processing is not installed (pip install dv-processing): nothing to compare")
        return 0
    bench = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build/bench/filter_bench")
    if not bench.exists():
        print(f"{bench} not found: build the benchmarks first")
        return 1
    ostrel = ostrel_rates(bench)
    pairs = [
        ("typeFilter", None),
        ("memberSelect", lambda s: dv.polarityFilter(s, True)),
        ("crop", lambda s: dv.roiFilter(s, ROI)),
        ("decimate", None),
        ("rescale", lambda s: dv.scale(s, 2, 2)),
        ("cropDecimateRescale", lambda s: dv.scale(dv.roiFilter(s, ROI), 2, 2)),
    ]
    print(f"{'operation':<22}{'events':>9}{'ostrel Mev/s':>14}{'dv Mev/s':>11}{'ratio':>8}"
          f"{'kept ostrel':>13}{'kept dv':>9}")
    for n in SIZES:
        store = make_store(dv, np, n)
        for name, operation in pairs:
            rate, kept = ostrel[(name, n)]
            line = f"{name:<22}{n:>9}{rate / 1e6:>14.1f}"
            if operation is None:
                line += f"{'-':>11}{'-':>8}{kept:>13.4f}{'-':>9}"
            else:
                dv_events, dv_kept = dv_rate(operation, store, n)
                line += f"{dv_events / 1e6:>11.1f}{rate / dv_events:>8.2f}{kept:>13.4f}{dv_kept:>9.4f}"
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
