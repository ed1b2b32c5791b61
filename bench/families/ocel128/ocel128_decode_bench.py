"""Times decoding a list of 100,000 ocel128 DVS words from Python, one call per word.

    PYTHONPATH=build/python python3 bench/families/ocel128/ocel128_decode_bench.py
"""
import argparse
import random
import time

from ostrel.ocel128 import event


def words(count):
    """A sensor's stream: rising timestamps, pixels and polarities anywhere, layer 13."""
    rng = random.Random(7)
    return [(i << 32) | (13 << 24) | rng.getrandbits(15) for i in range(count)]


def best_of(repeats, action):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=100_000)
    parser.add_argument("--repeats", type=int, default=7)
    args = parser.parse_args()
    data = words(args.count)
    decode = event.decode_dvs_event
    seconds = best_of(args.repeats, lambda: [decode(w) for w in data])
    print(f"decode_dvs_event over {args.count} words: {seconds * 1e3:.1f} ms, "
          f"{seconds / args.count * 1e9:.0f} ns per word, {args.count / seconds / 1e6:.2f} million words/s")


if __name__ == "__main__":
    main()
