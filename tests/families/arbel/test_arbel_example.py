"""examples/arbel.py runs on the emulated kit and reports what it did."""
from test_emulation import example_lines


def test_the_arbel_example_runs_on_the_emulated_kit(build_dir):
    lines = example_lines(build_dir, "arbel", timeout=300)
    (found,) = [line for line in lines if line.startswith("found: ")]
    assert found.startswith("found: Bus ") and found.endswith(" ArbelDevKit")
    assert "valid: True" in lines
    assert "spikes written: True" in lines
    assert "output membrane potentials per neuron: [3, 3]" in lines
    assert "membrane potential series: 5" in lines
    assert "CurrentMeasurement channel 0: 0.001250" in lines
    assert "PowerMeasurement channel 0: 0.003125" in lines
    assert "CurrentMeasurement channel 1: 0.002500" in lines
    assert "PowerMeasurement channel 1: 0.002750" in lines
    assert "closed" in lines
