"""examples/corvex1.py runs on the emulated board and shows what the board received."""
import os
import pathlib
import subprocess
import sys

import pytest

from test_emulation import emulation_built

EXAMPLE = pathlib.Path(__file__).resolve().parents[3] / "examples" / "corvex1.py"


def test_the_corvex1_example_runs_on_the_emulated_board(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    result = subprocess.run([sys.executable, str(EXAMPLE)], capture_output=True, text=True, timeout=300,
                            env=dict(os.environ))
    assert result.returncode == 0, result.stdout + result.stderr
    lines = result.stdout.splitlines()
    assert "found: Corvex1DevKit CORVEX1-DEMO" in lines
    assert "CAM entry on the board: [529, 3]" in lines
    assert "New configuration applied to CORVEX1!" in lines
    assert "spikes: [(0, 0, 5, 100), (1, 3, 9, 200)]" in lines
    assert "Poisson rate of neuron 7: 25.0 running: True" in lines
    assert lines[-1] == "closed: True"
