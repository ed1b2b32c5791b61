"""Times validation, translation into write events and JSON of a fully populated mirel2 configuration from Python.

    PYTHONPATH=build-release/python taskset -c 2 python3 bench/families/mirel2/mirel2_configuration_bench.py

The configuration has every layer in use and every weight, bias and neuron state set (the one the
tests build and mirel2-test-server stores), about 260,000 memory writes.
"""
import argparse
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "tests" / "families" / "mirel2"))

from ostrel import mirel2  # noqa: E402
from ostrel.mirel2 import configuration as cfg  # noqa: E402
from ostrel.mirel2 import event  # noqa: E402
from mirel2_configurations import populated  # noqa: E402


def best_of(repeats, action):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=7)
    args = parser.parse_args()

    start = time.perf_counter()
    configuration = populated()
    built = time.perf_counter() - start
    assert mirel2.validate_configuration(configuration) == (True, "")
    events = len(event.mirel_configuration_to_event(configuration))
    text = configuration.to_json()
    target = cfg.MirelConfiguration()

    rows = [
        ("validate_configuration", best_of(args.repeats, lambda: mirel2.validate_configuration(configuration))),
        (f"mirel_configuration_to_event ({events} events)",
         best_of(args.repeats, lambda: event.mirel_configuration_to_event(configuration))),
        (f"to_json ({len(text) / 1e6:.1f} MB)", best_of(args.repeats, configuration.to_json)),
        ("from_json", best_of(args.repeats, lambda: target.from_json(text))),
    ]
    print(f"building it from nested lists: {built * 1e3:.1f} ms")
    for name, seconds in rows:
        print(f"{name}: {seconds * 1e3:.2f} ms")


if __name__ == "__main__":
    main()
