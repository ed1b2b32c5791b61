"""Times ostrel.arbel.arbel_configuration_to_event of a full-size configuration (every limit
reached, as in ArbelConfigurationBench.cpp) from Python: the native translation and the
list of write objects it hands back. Aim: at most 0.5 s per call.

    PYTHONPATH=build-release/python python3 bench/families/arbel/arbel_translation_bench.py [repeats]
"""
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2]))

import benchkit  # noqa: E402
from ostrel import arbel  # noqa: E402
from ostrel.arbel import configuration as cfg  # noqa: E402


def full_size():
    n, m, inputs = 998, 8, 16
    c = cfg.ArbelConfiguration()
    c.operation_mode = arbel.OperationMode.AcceleratedTime
    c.synapse2_enable = True
    c.clear_network_state = True
    c.input.weights = [[(i * n + j) % 255 - 127 for j in range(n)] for i in range(inputs)]
    c.input.syn2_weights = [[(i * n + j) % 7 - 3 for j in range(n)] for i in range(inputs)]
    rows, rows2, connections = [], [], 0
    for i in range(n):
        row, row2 = [0] * n, [0] * n
        for k in range(33 if i < 64 else 32):
            if connections == 32000:
                break
            j = (i + 1 + k * 31) % n
            row[j], row2[j] = 1 + k, -1 - k
            connections += 1
        rows.append(row)
        rows2.append(row2)
    c.reservoir.weights, c.reservoir.syn2_weights = rows, rows2
    neurons = [cfg.ReservoirNeuron() for _ in range(n)]
    for i in range(0, n, 2):
        neurons[i].alias_target = i + 1
    c.reservoir.neurons = neurons
    c.reservoir.aliasing = True
    c.readout.weights = [[(i * m + j) % 100 for j in range(m)] for i in range(n)]
    c.readout.neurons = [cfg.OutputNeuron() for _ in range(m)]
    c.debug.monitor_neuron_v_mem = cfg.NeuronRange(0, n + m)
    c.debug.monitor_neuron_i_syn = cfg.NeuronRange(0, n + m)
    c.debug.monitor_neuron_i_syn2 = cfg.NeuronRange(0, n)
    c.debug.monitor_neuron_spike = cfg.NeuronRange(0, n)
    return c


def main():
    parser = benchkit.arguments(__doc__)
    parser.add_argument("repeats", nargs="?", type=int, default=5)
    args = parser.parse_args()
    repeats = args.repeats
    configuration = full_size()
    valid, report = arbel.validate_configuration(configuration)
    assert valid, report
    best, events = float("inf"), 0
    for _ in range(repeats):
        start = time.perf_counter()
        events = len(arbel.arbel_configuration_to_event(configuration))
        best = min(best, time.perf_counter() - start)
    print(f"arbel_configuration_to_event: {events} events, best of {repeats}: {best * 1000:.1f} ms "
          f"({events / best:.0f} events/s; aim <= 500 ms)")
    benchkit.figure("arbel_configuration_to_event", best * 1e3, "ms")
    benchkit.report(args)


if __name__ == "__main__":
    main()
