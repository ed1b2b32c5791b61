"""Times validation, translation into write events, and JSON of mirel2b configurations from Python.

    PYTHONPATH=build-release/python taskset -c 2 python3 bench/families/mirel2b/mirel2b_configuration_bench.py

Two configurations: a populated one (every layer in use, every tensor filled; the one the tests
build) and the largest the chip's memory tables allow (every layer alone, every weight and neuron
memory entry written once: about 607,000 events). "building" is the conversion of the nested
lists into the configuration's tensors; translation includes making the Python event objects.
"""
import argparse
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "tests" / "families" / "mirel2b"))

from ostrel import mirel2b  # noqa: E402
from ostrel.mirel2b import configuration as cfg  # noqa: E402
from ostrel.mirel2b import event  # noqa: E402
from mirel2b_configurations import largest, populated  # noqa: E402


def best_of(repeats, action):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    for label, build in (("populated", populated), ("largest", largest)):
        start = time.perf_counter()
        configuration = build()
        built = time.perf_counter() - start
        assert mirel2b.validate_configuration(configuration) == (True, "")
        events = len(event.mirel_configuration_to_event(configuration))
        text = configuration.to_json()
        target = cfg.MirelConfiguration()
        rows = [
            ("building it from nested lists", built),
            ("validate_configuration", best_of(args.repeats, lambda: mirel2b.validate_configuration(configuration))),
            (f"mirel_configuration_to_event ({events} events)",
             best_of(args.repeats, lambda: event.mirel_configuration_to_event(configuration))),
            (f"to_json ({len(text) / 1e6:.1f} MB)", best_of(args.repeats, configuration.to_json)),
            ("from_json", best_of(args.repeats, lambda: target.from_json(text))),
        ]
        for name, seconds in rows:
            print(f"{label}: {name}: {seconds * 1e3:.2f} ms")


if __name__ == "__main__":
    main()
