"""Times validation, translation into write events and JSON of a mirel configuration that fills
every layer's weight and neuron memory, from Python.

    PYTHONPATH=build-release/python taskset -c 0 python3 bench/mirel_configuration_bench.py

Each layer has 4 x 4 kernels and 64 x 64 outputs with the feature counts that fill its two
memories: 606,288 memory writes in all (the configuration of tests/families/mirel/MirelPopulated.hpp).
"""
import argparse
import time

from ostrel import mirel
from ostrel.mirel import configuration as cfg
from ostrel.mirel import event

FEATURES = [(64, 16), (64, 16), (64, 16), (256, 8), (256, 8), (1024, 4), (1024, 4), (256, 4), (256, 4)]


def populated():
    configuration = cfg.MirelConfiguration()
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

    start = time.perf_counter()
    configuration = populated()
    built = time.perf_counter() - start
    assert mirel.validate_configuration(configuration) == (True, "")
    events = len(event.mirel_config_to_event(configuration))
    text = configuration.to_json()
    target = cfg.MirelConfiguration()

    rows = [
        ("validate_configuration", best_of(args.repeats, lambda: mirel.validate_configuration(configuration))),
        (f"mirel_config_to_event ({events} events)",
         best_of(args.repeats, lambda: event.mirel_config_to_event(configuration))),
        (f"to_json ({len(text) / 1e6:.1f} MB)", best_of(args.repeats, configuration.to_json)),
        ("from_json", best_of(args.repeats, lambda: target.from_json(text))),
    ]
    print(f"building it from nested lists: {built * 1e3:.1f} ms")
    for name, seconds in rows:
        print(f"{name}: {seconds * 1e3:.2f} ms")


if __name__ == "__main__":
    main()
