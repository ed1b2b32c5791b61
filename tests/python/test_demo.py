"""The demo runs every part with the module under test and skips none."""
import os
import pathlib
import socket
import subprocess
import sys

import pytest

from test_emulation import logged_warnings
from test_visualiser import FIXED_PORTS, display, fixed_ports_lock  # noqa: F401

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


@pytest.mark.fixed_ports
def test_with_a_display_and_the_hubs_ports_taken_the_demo_leaves_the_visualiser_out(display, fixed_ports_lock):
    # Another program on the visualiser's hub ports: another demo, or a hub of the user's.
    holders = [socket.socket() for _ in FIXED_PORTS]
    try:
        for holder, port in zip(holders, FIXED_PORTS):
            holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # as a listener binds, past TIME_WAIT
            holder.bind(("127.0.0.1", port))
            holder.listen()
        result = subprocess.run([sys.executable, str(DEMO)], capture_output=True, text=True, timeout=600,
                                env=dict(os.environ, DISPLAY=display))
    finally:
        for holder in holders:
            holder.close()
    assert result.returncode == 0, result.stdout + result.stderr
    assert "Traceback" not in result.stderr and logged_warnings(result.stderr) == [], result.stderr
    lines = result.stdout.splitlines()
    assert ("the visualiser's ports 33335 and 33336 are taken by another program: the visualiser is left out"
            in lines), result.stdout
    assert "every spike arrived as the chip sent it, in order: True" in lines
    assert lines[-1] == "store still open: True"
