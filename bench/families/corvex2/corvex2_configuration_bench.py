"""Times the JSON forms of a default corvex2 chip and setting every synapse tag of one chip from Python.

    PYTHONPATH=build-release/python taskset -c 0 python3 bench/families/corvex2/corvex2_configuration_bench.py

Every synapse tag of one chip (4 cores x 256 neurons x 64 synapses) is set, each core's `neurons` and each
neuron's `synapses` read once. The peak is the process' maximum resident set size.
"""
import pathlib
import resource
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2]))

import benchkit  # noqa: E402
from benchkit import best_of  # noqa: E402
from ostrel import corvex2  # noqa: E402


def set_every_tag(chip):
    tag = 0
    for core in chip.cores:
        for neuron in core.neurons:
            for synapse in neuron.synapses:
                synapse.tag = tag
                tag = (tag + 1) & 2047


def main():
    args = benchkit.arguments(__doc__, repeats=5).parse_args()

    chip = corvex2.Corvex2Chip()
    text = chip.to_json()
    target = corvex2.Corvex2Chip()
    to_json = best_of(args.repeats, chip.to_json)
    from_json = best_of(args.repeats, lambda: target.from_json(text))
    tags = best_of(args.repeats, lambda: set_every_tag(chip))
    assert chip.cores[3].neurons[255].synapses[63].tag == (4 * 256 * 64 - 1) & 2047
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(f"chip JSON text      {len(text) / 1e6:8.1f} MB")
    print(f"to_json             {to_json * 1e3:8.1f} ms   (aim <= 1000 ms)")
    print(f"from_json           {from_json * 1e3:8.1f} ms   (aim <= 2000 ms)")
    print(f"every synapse tag   {tags * 1e3:8.1f} ms   (aim <= 500 ms)")
    print(f"peak resident set   {peak:8.1f} MiB  (aim <= 1024 MiB)")
    for name, value, unit in (("to_json", to_json * 1e3, "ms"), ("from_json", from_json * 1e3, "ms"),
                              ("every synapse tag", tags * 1e3, "ms"), ("peak resident set", peak, "MiB")):
        benchkit.figure(name, value, unit)
    benchkit.report(args)


if __name__ == "__main__":
    main()
