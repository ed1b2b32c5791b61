"""examples/fennic.py runs on the emulated kit and reports what it did."""
import pathlib
import subprocess
import sys

import pytest

from test_emulation import emulation_built

EXAMPLE = pathlib.Path(__file__).resolve().parents[3] / "examples" / "fennic.py"


def test_the_fennic_example_runs_on_the_emulated_kit(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    result = subprocess.run([sys.executable, str(EXAMPLE)], capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    lines = result.stdout.splitlines()
    (found,) = [line for line in lines if line.startswith("found: ")]
    assert found.startswith("found: Bus ") and found.endswith(" FennicDevKit")
    assert "valid: True" in lines
    assert "spikes counted: 1000" in lines
    assert "VoltageMeasurement channel 0: 1.2000" in lines
    assert any(line.startswith("PowerMeasurement channel 4: ") for line in lines)
    assert "closed" in lines
