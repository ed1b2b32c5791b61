"""Times decoding a list of 100,000 ocel128 DVS words from Python, one call per word.

    PYTHONPATH=build/python python3 bench/families/ocel128/ocel128_decode_bench.py
"""
import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2]))

import benchkit  # noqa: E402
from ostrel.ocel128 import event  # noqa: E402


def words(count):
    """A sensor's stream: rising timestamps, pixels and polarities anywhere, layer 13."""
    rng = random.Random(7)
    return [(i << 32) | (13 << 24) | rng.getrandbits(15) for i in range(count)]


def main():
    parser = benchkit.arguments(__doc__, count=100_000, repeats=7)
    args = parser.parse_args()
    data = words(args.count)
    decode = event.decode_dvs_event
    seconds = benchkit.best_of(args.repeats, lambda: [decode(w) for w in data])
    print(f"decode_dvs_event over {args.count} words: {seconds * 1e3:.1f} ms, "
          f"{seconds / args.count * 1e9:.0f} ns per word, {args.count / seconds / 1e6:.2f} million words/s")
    benchkit.figure("decode_dvs_event", args.count / seconds, "words/s")
    benchkit.report(args)


if __name__ == "__main__":
    main()
