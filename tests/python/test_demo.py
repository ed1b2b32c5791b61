"""The demo runs every part with the module under test and skips none."""
import os
import pathlib
import subprocess
import sys

from test_emulation import logged_warnings

DEMO = pathlib.Path(__file__).resolve().parents[2] / "examples" / "demo.py"


def test_the_demo_runs_every_part():
    env = dict(os.environ)
    env.pop("DISPLAY", None)  # no visualiser window
    result = subprocess.run([sys.executable, str(DEMO)], capture_output=True, text=True, timeout=600, env=env)
    assert result.returncode == 0, result.stdout + result.stderr
    assert logged_warnings(result.stderr) == []
    lines = result.stdout.splitlines()
    assert [line for line in lines if "skipped" in line] == []
    assert "every spike arrived as the chip sent it, in order: True" in lines
    node_part = lines[lines.index("-- a node in a second process --"):]
    assert any(line.startswith("the server's error: ") for line in node_part)
    assert "remote call counter.get_count() = 0" in node_part
    assert "after a content update: ['counter', 'graph', 'spikes']" in [
        line.replace("'DeviceController', ", "") for line in node_part]
    assert node_part[-1] == "store still open: True"
