"""What a corvex1 board prints as it opens ("Clearing chip 0... DONE." and on) goes through
Python's sys.stdout, from the device server's worker thread (see tests/python/test_standard_output.py)."""
import json
import os
import re
import subprocess
import sys

import pytest

from test_emulation import emulation_built
from test_standard_output import check_log_file, check_redirected

# The board opened through a device server of the same process.
OPEN = """
import ostrel
ostrel._emulation.plug_corvex1_board("CORVEX1-1")
node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1)
ostrel.setup_local_node(node.receiver_endpoint(), node.sender_endpoint(), 2)
ostrel.open_remote_node(1, "server")
(info,) = ostrel.server.DeviceController.get_unopened_devices()
print("before", flush=True)
ostrel.server.DeviceController.open_device(info, "corvex1")
print("after", flush=True)
ostrel.server.DeviceController.close_device("corvex1")
"""
LINES = ["0 Corvex1Wrapper created! libcaer init..."] + ["Clearing chip %d... DONE." % chip for chip in range(4)] + [
    "CORVEX1 timestamp reset."]


@pytest.mark.parametrize("check", [check_redirected, check_log_file], ids=["redirect_stdout", "log file"])
def test_the_boards_lines_keep_their_place_among_pythons_own(build_dir, tmp_path, check):
    check(build_dir, tmp_path, OPEN, LINES)


# The node destroyed from Python while a call of its opens the board: the thread that destroys it
# holds the interpreter lock while the board's lines wait for it. The lines are written after,
# in their order, and the client's call is told the server closed, not that it went silent.
DESTROYED_WHILE_OPENING = """
import json, sys, threading, time
import ostrel
ostrel._emulation.plug_corvex1_board("CORVEX1-1")
node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1)
ostrel.setup_local_node(node.receiver_endpoint(), node.sender_endpoint(), 2)
ostrel.open_remote_node(1, "server")
(info,) = ostrel.server.DeviceController.get_unopened_devices()
created = threading.Event()
class Watching:
    def __init__(self, out):
        self.out = out
    def write(self, text):
        if "Corvex1Wrapper created" in text:
            created.set()
        return self.out.write(text)
    def flush(self):
        self.out.flush()
sys.stdout = Watching(sys.stdout)
outcome = []
def opening():
    try:
        ostrel.server.DeviceController.open_device(info, "corvex1")
        outcome.append("opened")
    except ostrel.ConnectionLostError as error:
        outcome.append(str(error))
thread = threading.Thread(target=opening)
thread.start()
assert created.wait(60)
start = time.monotonic()
del node
took = time.monotonic() - start
thread.join()
print(json.dumps([took, outcome]), flush=True)
"""


def test_a_node_destroyed_while_its_call_prints_is_not_held_up_line_after_line(build_dir, tmp_path):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    environment = dict(os.environ, PYTHONPATH=str(build_dir / "python"))
    result = subprocess.run([sys.executable, "-c", DESTROYED_WHILE_OPENING], cwd=tmp_path, capture_output=True,
                            text=True, timeout=300, env=environment)
    assert result.returncode == 0 and "Traceback" not in result.stderr, result.stderr
    # Held up line after line, the destruction outlasted the client's heartbeat (5 s).
    assert "heartbeat" not in result.stderr, result.stderr
    # The board's lines may still be with the writer when the program prints its figures, and come
    # between the figures and their line feed, as another thread's print may.
    figures = re.search(r"\[[-+.e0-9]+, \[[^]]*\]\]", result.stdout)
    assert figures, result.stdout
    took, outcome = json.loads(figures.group())
    lines = (result.stdout[:figures.start()] + result.stdout[figures.end():]).splitlines()
    assert took < 5, "the node's destruction took %.1f s" % took
    assert outcome == ["The connection to the server node was lost"] or outcome == ["opened"], outcome
    assert [line for line in lines if line in LINES] == LINES  # all of them, in their order
