"""Times validation, translation into write events and JSON of a configuration of the mirel design
(mirel and fennic, in one run) that fills every layer's weight and neuron memory, from Python.

    PYTHONPATH=build-release/python taskset -c 0 python3 bench/families/mirel/mirel_configuration_bench.py [--families mirel fennic]

Each layer has 4 x 4 kernels and 64 x 64 outputs with the feature counts that fill its two
memories: 606,288 memory writes in all (the configuration of populatedConfiguration in
tests/cpp/chip/mireldesign/SuiteSupport.hpp).
--layers fills only the first layers.
"""
import importlib
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2]))

import benchkit  # noqa: E402

FEATURES = [(64, 16), (64, 16), (64, 16), (256, 8), (256, 8), (1024, 4), (1024, 4), (256, 4), (256, 4)]


ROOTS = {"mirel": "MirelConfiguration", "fennic": "FennicConfiguration"}


def populated(cfg, root, layers=len(FEATURES)):
    configuration = getattr(cfg, root)()
    cnn_layers = configuration.cnn_layers
    for i, (inputs, outputs) in enumerate(FEATURES[:layers]):
        layer = cnn_layers[i]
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


def run(name, repeats, layers):
    family = importlib.import_module("ostrel." + name)
    cfg = importlib.import_module(f"ostrel.{name}.configuration")
    event = importlib.import_module(f"ostrel.{name}.event")
    start = time.perf_counter()
    configuration = populated(cfg, ROOTS[name], layers)
    built = time.perf_counter() - start
    rows = benchkit.configuration_rows(configuration, family.validate_configuration,
                                       getattr(event, f"{name}_config_to_event"), f"{name}_config_to_event",
                                       getattr(cfg, ROOTS[name])(), repeats, validate_calls=200)
    print(f"{name}: building it from nested lists: {built * 1e3:.1f} ms")
    benchkit.figure(f"{name}: building it from nested lists", built * 1e3, "ms")
    for row, seconds in rows:
        print(f"{name}: {row}: {seconds * 1e3:.3f} ms")
        benchkit.figure(f"{name}: {row.split(' (')[0]}", seconds * 1e3, "ms")


def main():
    parser = benchkit.arguments(__doc__, repeats=5, layers=len(FEATURES))
    parser.add_argument("--families", nargs="+", choices=sorted(ROOTS), default=["mirel", "fennic"])
    args = parser.parse_args()
    for name in args.families:
        run(name, args.repeats, args.layers)
    benchkit.report(args)


if __name__ == "__main__":
    main()
