"""Times validation, translation into write events, and JSON of mirel2b configurations from Python.

    PYTHONPATH=build-release/python taskset -c 2 python3 bench/families/mirel2b/mirel2b_configuration_bench.py

Two configurations: a populated one (every layer in use, every tensor filled; the one the tests
build) and the largest the chip's memory tables allow (every layer alone, every weight and neuron
memory entry written once: about 607,000 events). "building" is the conversion of the nested
lists into the configuration's tensors; translation includes making the Python event objects.
--configurations picks one of them.
"""
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2]))

import benchkit  # noqa: E402

benchkit.helpers("mirel2b")

from ostrel import mirel2b  # noqa: E402
from ostrel.mirel2b import configuration as cfg  # noqa: E402
from ostrel.mirel2b import event  # noqa: E402
from mirel2b_configurations import largest, populated  # noqa: E402

CONFIGURATIONS = {"populated": populated, "largest": largest}


def main():
    parser = benchkit.arguments(__doc__, repeats=5)
    parser.add_argument("--configurations", nargs="+", choices=list(CONFIGURATIONS), default=list(CONFIGURATIONS))
    args = parser.parse_args()
    for label in args.configurations:
        start = time.perf_counter()
        configuration = CONFIGURATIONS[label]()
        built = time.perf_counter() - start
        rows = [("building it from nested lists", built)] + benchkit.configuration_rows(
            configuration, mirel2b.validate_configuration, event.mirel_configuration_to_event,
            "mirel_configuration_to_event", cfg.MirelConfiguration(), args.repeats)
        for name, seconds in rows:
            print(f"{label}: {name}: {seconds * 1e3:.2f} ms")
            benchkit.figure(f"{label}: {name.split(' (')[0]}", seconds * 1e3, "ms")
    benchkit.report(args)


if __name__ == "__main__":
    main()
