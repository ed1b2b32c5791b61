"""Times validation, translation into write events and JSON of a fully populated mirel2 configuration from Python.

    PYTHONPATH=build-release/python taskset -c 2 python3 bench/families/mirel2/mirel2_configuration_bench.py

The configuration has every layer in use and every weight, bias and neuron state set (the one the
tests build and mirel2-test-server stores), about 260,000 memory writes.
"""
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2]))

import benchkit  # noqa: E402

benchkit.helpers("mirel2")

from ostrel import mirel2  # noqa: E402
from ostrel.mirel2 import configuration as cfg  # noqa: E402
from ostrel.mirel2 import event  # noqa: E402
from mirel2_configurations import populated  # noqa: E402


def main():
    args = benchkit.arguments(__doc__, repeats=7).parse_args()

    start = time.perf_counter()
    configuration = populated()
    built = time.perf_counter() - start
    rows = benchkit.configuration_rows(configuration, mirel2.validate_configuration,
                                       event.mirel_configuration_to_event, "mirel_configuration_to_event",
                                       cfg.MirelConfiguration(), args.repeats)
    print(f"building it from nested lists: {built * 1e3:.1f} ms")
    benchkit.figure("building it from nested lists", built * 1e3, "ms")
    for name, seconds in rows:
        print(f"{name}: {seconds * 1e3:.2f} ms")
        benchkit.figure(name.split(" (")[0], seconds * 1e3, "ms")
    benchkit.report(args)


if __name__ == "__main__":
    main()
