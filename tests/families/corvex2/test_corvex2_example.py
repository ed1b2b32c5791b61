"""examples/corvex2.py runs on the emulated dev board and shows what the README shows."""
import os
import pathlib
import subprocess
import sys

import pytest

from test_emulation import emulation_built

EXAMPLE = pathlib.Path(__file__).resolve().parents[3] / "examples" / "corvex2.py"


def test_the_example_configures_the_board_and_reads_it_out(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    result = subprocess.run([sys.executable, str(EXAMPLE)], capture_output=True, text=True, timeout=300,
                            env=dict(os.environ))
    assert result.returncode == 0, result.stdout + result.stderr
    lines = result.stdout.splitlines()
    for expected in ["opened: CORVEX2 DevBoard with 1 chip", "FPGA configured: True", "configuration applied: True",
                     "applied again, nothing to write: True", "SADC period: 0.5 ms",
                     "SADC channels 0-3: [1000, 1001, 1002, 1003]", "output words: [5, 6, 7]"]:
        assert expected in lines, result.stdout
