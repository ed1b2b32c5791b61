"""Times validation, translation into write events and JSON of a configuration of the mirel design
(mirel and fennic, in one run) that fills every layer's weight and neuron memory, from Python.

    PYTHONPATH=build-release/python taskset -c 0 python3 bench/families/mirel/mirel_configuration_bench.py [--families mirel fennic]

Each layer has 4 x 4 kernels and 64 x 64 outputs with the feature counts that fill its two
memories: 606,288 memory writes in all (the configuration of tests/families/mirel/MirelPopulated.hpp).
"""
import argparse
import importlib
import time

FEATURES = [(64, 16), (64, 16), (64, 16), (256, 8), (256, 8), (1024, 4), (1024, 4), (256, 4), (256, 4)]


ROOTS = {"mirel": "MirelConfiguration", "fennic": "FennicConfiguration"}


def populated(cfg, root):
    configuration = getattr(cfg, root)()
    layers = configuration.cnn_layers
    for i, (inputs, outputs) in enumerate(FEATURES):
        layer = layers[i]
        d = layer.dimensions
        d.input_shape = {"feature_count": inputs, "size": {"x": 65, "y": 65}}
        d.output_shape = {"feature_count": outputs, "size": {"x": 64, "y": 64}}
        d.kernel_size = 4
        d.padding = {"x": 1, "y": 1}
        kernel = [[(i + k) % 100 - 50] * 4 for k in range(4)]
        layer.weights = [[kernel] * inputs for _ in range(outputs)]
        layer.weights_kill_bit = [[[[False] * 4] * 4] * inputs for _ in range(outputs)]
        layer.biases = list(range(outputs))
        layer.biases_kill_bit = [False] * outputs
        plane = [list(range(64))] * 64
        layer.neurons_initial_value = [plane] * outputs
        layer.neurons_value_kill_bit = [[[True] * 64] * 64] * outputs
    return configuration


def best_of(repeats, action, calls=1):
    """The best time of one call; `calls` calls are timed together where one is too short to time."""
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        for _ in range(calls):
            action()
        best = min(best, (time.perf_counter() - start) / calls)
    return best


def run(name, repeats):
    family = importlib.import_module("ostrel." + name)
    cfg = importlib.import_module(f"ostrel.{name}.configuration")
    event = importlib.import_module(f"ostrel.{name}.event")
    to_events = getattr(event, f"{name}_config_to_event")
    start = time.perf_counter()
    configuration = populated(cfg, ROOTS[name])
    built = time.perf_counter() - start
    assert family.validate_configuration(configuration) == (True, "")
    events = len(to_events(configuration))
    text = configuration.to_json()
    target = getattr(cfg, ROOTS[name])()

    rows = [
        ("validate_configuration", best_of(repeats, lambda: family.validate_configuration(configuration), calls=200)),
        (f"{name}_config_to_event ({events} events)", best_of(repeats, lambda: to_events(configuration))),
        (f"to_json ({len(text) / 1e6:.1f} MB)", best_of(repeats, configuration.to_json)),
        ("from_json", best_of(repeats, lambda: target.from_json(text))),
    ]
    print(f"{name}: building it from nested lists: {built * 1e3:.1f} ms")
    for row, seconds in rows:
        print(f"{name}: {row}: {seconds * 1e3:.3f} ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--families", nargs="+", choices=sorted(ROOTS), default=["mirel", "fennic"])
    args = parser.parse_args()
    for name in args.families:
        run(name, args.repeats)


if __name__ == "__main__":
    main()
