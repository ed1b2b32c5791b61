"""examples/mirel.py runs on the emulated boards and shows every part."""
import os
import pathlib
import subprocess
import sys

import pytest

from test_emulation import emulation_built

EXAMPLE = pathlib.Path(__file__).resolve().parents[3] / "examples" / "mirel.py"


def test_the_mirel_example_runs_on_the_emulated_boards(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    result = subprocess.run([sys.executable, str(EXAMPLE)], capture_output=True, text=True, timeout=600,
                            env=dict(os.environ))
    assert result.returncode == 0, result.stdout + result.stderr
    lines = result.stdout.splitlines()
    assert any(line.startswith("an invalid configuration is refused with its report: ") for line in lines)
    assert "DVS events sent by the chip: 1000, received here: 1000, as sent: True" in lines
    assert "ADC sample: [100, 200, 300, 400, 500, 600, 700, 800]" in lines
    assert "self test: ['BistValue layer 1 address 42']" in lines
    assert lines[-1] == "done"
