"""examples/ocel128.py runs on the emulated board and shows each step done."""
import pathlib
import subprocess
import sys

import pytest

from test_emulation import emulation_built

EXAMPLE = pathlib.Path(__file__).resolve().parents[3] / "examples" / "ocel128.py"


def test_the_ocel128_example_runs_every_step(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    result = subprocess.run([sys.executable, str(EXAMPLE)], capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, result.stdout + result.stderr
    lines = result.stdout.splitlines()
    assert "opened as devices.ocel: __Remote__ocel128Testboard::Ocel128Testboard__" in lines
    assert any(line.startswith("setup took ") and line.endswith("resets released: [True, True]") for line in lines)
    report = lines.index("an invalid configuration is refused with its validation report:")
    assert lines[report + 1:report + 3] == [
        "  destination layer must be in {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13}. Actual: 9",
        "  DVS Layer is configured incorrectly."]
    assert "a valid configuration becomes 20 register writes" in lines
    assert "read back 20 registers; each holds what the configuration wrote: True" in lines
    assert "the sensor sent 20000 DVS events; the server's counter counted 20000" in lines
    assert lines[-1] == "closed; unopened again: ['OCEL128-DEMO']"
