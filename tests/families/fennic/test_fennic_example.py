"""examples/fennic.py runs on the emulated kit and reports what it did."""
from test_emulation import example_lines


def test_the_fennic_example_runs_on_the_emulated_kit(build_dir):
    lines = example_lines(build_dir, "fennic", timeout=300)
    (found,) = [line for line in lines if line.startswith("found: ")]
    assert found.startswith("found: Bus ") and found.endswith(" FennicDevKit")
    assert "valid: True" in lines
    assert "spikes counted: 1000" in lines
    # The two readings it asked for, each as the emulated monitor was set: no other rail.
    assert [line for line in lines if "Measurement" in line] == ["VoltageMeasurement channel 0: 1.2000",
                                                                 "PowerMeasurement channel 4: 1.0000"]
    assert "closed" in lines
