"""What a corvex1 board prints as it opens ("Clearing chip 0... DONE." and on) goes through
Python's sys.stdout, from the device server's worker thread (see tests/python/test_standard_output.py)."""
import pytest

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
