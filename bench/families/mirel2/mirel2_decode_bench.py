"""Times decoding a list of 100,000 output words of a CNN chip family from Python, one call per word.

    PYTHONPATH=build/python python3 bench/families/mirel2/mirel2_decode_bench.py [--family mirel2b]
"""
import importlib
import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2]))

import benchkit  # noqa: E402


def words(count):
    rng = random.Random(7)
    out = []
    for i in range(count):
        r = rng.getrandbits(64)
        kind = (r >> 3) % 9 if (r & 7) < 6 else 9 + (r >> 3) % 7
        out.append((i << 32) | (kind << 22) | ((r >> 16) & 0x3FFFFF))
    return out


def main():
    parser = benchkit.arguments(__doc__, count=100_000, repeats=7)
    parser.add_argument("--family", choices=("mirel2", "mirel2b"), default="mirel2")
    args = parser.parse_args()
    data = words(args.count)
    decode = importlib.import_module(f"ostrel.{args.family}.event").decode_output_event
    seconds = benchkit.best_of(args.repeats, lambda: [decode(w) for w in data])
    print(f"{args.family} decode_output_event over {args.count} words: {seconds * 1e3:.1f} ms, "
          f"{seconds / args.count * 1e9:.0f} ns per word, {args.count / seconds / 1e6:.2f} million words/s")
    benchkit.figure(f"{args.family}: decode_output_event", args.count / seconds, "words/s")
    benchkit.report(args)


if __name__ == "__main__":
    main()
