"""Times decoding a list of 100,000 mirel output words from Python, one call per word.

    PYTHONPATH=build/python python3 bench/families/mirel/mirel_decode_bench.py [--family mirel fennic]

Families of the mirel design share the words: naming both times each in the same run and
gives each one's time beside the first's.
"""
import importlib
import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2]))

import benchkit  # noqa: E402


def words(count):
    """Spikes of layers 0 to 7, a quarter of them escaped into the other kinds."""
    rng = random.Random(7)
    out = []
    for i in range(count):
        r = rng.getrandbits(64)
        escape = 1 if (r & 3) == 0 else 0
        out.append((i << 32) | (escape << 27) | ((r >> 8) & 0x7FFFFFF))
    return out


def main():
    parser = benchkit.arguments(__doc__, count=100_000, repeats=7)
    parser.add_argument("--family", dest="families", nargs="+", choices=("mirel", "fennic"), default=["mirel"])
    args = parser.parse_args()
    data = words(args.count)
    first = None
    for family in args.families:
        decode = importlib.import_module(f"ostrel.{family}.event").decode_output_event
        seconds = benchkit.best_of(args.repeats, lambda: [decode(w) for w in data])
        first = first or seconds
        print(f"{family}: decode_output_event over {args.count} words: {seconds * 1e3:.1f} ms, "
              f"{seconds / args.count * 1e9:.0f} ns per word, {args.count / seconds / 1e6:.2f} million words/s, "
              f"{seconds / first * 100:.0f} % of {args.families[0]}'s time")
        benchkit.figure(f"{family}: decode_output_event", args.count / seconds, "words/s")
    benchkit.report(args)


if __name__ == "__main__":
    main()
