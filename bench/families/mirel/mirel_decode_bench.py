"""Times decoding a list of 100,000 mirel output words from Python, one call per word.

    PYTHONPATH=build/python python3 bench/families/mirel/mirel_decode_bench.py [--family mirel fennic]

Families of the mirel design share the words: naming both times each in the same run and
gives each one's time beside the first's.
"""
import argparse
import importlib
import random
import time


def words(count):
    """Spikes of layers 0 to 7, a quarter of them escaped into the other kinds."""
    rng = random.Random(7)
    out = []
    for i in range(count):
        r = rng.getrandbits(64)
        escape = 1 if (r & 3) == 0 else 0
        out.append((i << 32) | (escape << 27) | ((r >> 8) & 0x7FFFFFF))
    return out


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
    parser.add_argument("--family", dest="families", nargs="+", choices=("mirel", "fennic"), default=["mirel"])
    args = parser.parse_args()
    data = words(args.count)
    first = None
    for family in args.families:
        decode = importlib.import_module(f"ostrel.{family}.event").decode_output_event
        seconds = best_of(args.repeats, lambda: [decode(w) for w in data])
        first = first or seconds
        print(f"{family}: decode_output_event over {args.count} words: {seconds * 1e3:.1f} ms, "
              f"{seconds / args.count * 1e9:.0f} ns per word, {args.count / seconds / 1e6:.2f} million words/s, "
              f"{seconds / first * 100:.0f} % of {args.families[0]}'s time")


if __name__ == "__main__":
    main()
