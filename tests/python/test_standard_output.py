"""What the SDK itself writes on the standard output (the flasher's progress, a camera's
information) goes through Python's sys.stdout: it keeps its place among
the program's own prints, in a log file too, and follows contextlib.redirect_stdout. Its log and its
lines of standard error go through sys.stderr the same way: never into a descriptor 2 that the program
opened for itself. Each case runs in a process of its own, as a program would."""
import json
import os
import signal
import subprocess
import sys
import textwrap

import pytest

from test_emulation import emulation_built, logged_warnings

# What a flash of an FPGA image on an emulated FX3 board prints, between the program's own lines.
FLASH = """
import pathlib
import ostrel
ostrel._emulation.plug_fx3_board(0x04B4, 0x5BC2, "KIT-1", 4)
pathlib.Path("fpga.bin").write_bytes(bytes(1024))
flash = ostrel.flasher.flash_firmware
assert flash("-wv fpga.bin 1.2.3.4") == 0
print("before", flush=True)
assert flash("-r -t FPGA_BOOT") == 0
print("after", flush=True)
"""

# A camera opened through a device server of the same process: the server's worker prints.
CAMERA = """
import ostrel
emu = ostrel._emulation
emu.plug_camera(emu.CameraModel.davis346, "CAM-1")
node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1)
ostrel.setup_local_node(node.receiver_endpoint(), node.sender_endpoint(), 2)
ostrel.open_remote_node(1, "server")
(info,) = ostrel.server.DeviceController.get_unopened_devices()
print("before", flush=True)
ostrel.server.DeviceController.open_device(info, "davis")
print("after", flush=True)
ostrel.server.DeviceController.close_device("davis")
"""

# The lines the SDK writes in each case, in their order.
FLASH_LINES = ["-r", "Reading from flash: 100%", "FPGA version: "] + [
    "%s Version:65535" % part for part in ("Major", "Minor", "Patch", "Last number")] + [
    "FPGA_Firmware size: 4294967295"]  # the info block of a flash never written
CAMERA_LINES = ["DAVIS346 ID-1 SN-CAM-1 [256:1] --- ID: 1, Master: 1, DVS X: 346, DVS Y: 260, Logic: 18.",
                "New bias values --- PR-coarse: 2, PR-fine: 116, PRSF-coarse: 1, PRSF-fine: 33."]


def run(build_dir, tmp_path, code, stdout):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    environment = dict(os.environ, PYTHONPATH=str(build_dir / "python"))
    environment.pop("PYTHONUNBUFFERED", None)  # Python's own buffering, as most programs run
    result = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, stdout=stdout, stderr=subprocess.PIPE,
                            text=True, timeout=300, env=environment)
    assert result.returncode == 0, result.stderr
    assert "Traceback" not in result.stderr and logged_warnings(result.stderr) == [], result.stderr
    return result


def between(lines, first, last):
    """The lines after `first` and before `last`, which must both be there, in that order (a
    progress line's steps, apart by carriage returns, as its last step)."""
    assert first in lines and last in lines and lines.index(first) < lines.index(last), lines
    return lines[lines.index(first) + 1:lines.index(last)]


def check_redirected(build_dir, tmp_path, code, sdk_lines):
    """Runs code under contextlib.redirect_stdout: the SDK's lines are in what it took, between
    the program's own lines, and none reached the process's own output."""
    redirected = textwrap.dedent("""
        import contextlib, io, json, sys
        captured = io.StringIO()
        with contextlib.redirect_stdout(captured):
        {body}
        sys.__stdout__.write(json.dumps(captured.getvalue()) + "\\n")
    """).format(body=textwrap.indent(code.strip(), "    "))
    result = run(build_dir, tmp_path, redirected, subprocess.PIPE)
    lines = json.loads(result.stdout.splitlines()[-1]).split("\n")
    assert [line.split("\r")[-1] for line in between(lines, "before", "after")] == sdk_lines
    assert result.stdout.splitlines()[:-1] in ([], ["finished bindings"]), result.stdout


def check_log_file(build_dir, tmp_path, code, sdk_lines):
    """Runs code with its output to a file, block buffered in Python as any file that is no
    terminal: the SDK's lines stand between the program's own lines."""
    log = tmp_path / "log.txt"
    with open(log, "w") as out:
        run(build_dir, tmp_path, code.replace(", flush=True", ""), out)
    lines = log.read_bytes().decode().split("\n")  # the carriage returns as written
    assert [line.split("\r")[-1] for line in between(lines, "before", "after")] == sdk_lines


CASES = [pytest.param(FLASH, FLASH_LINES, id="flasher"), pytest.param(CAMERA, CAMERA_LINES, id="camera")]


@pytest.mark.parametrize("code, sdk_lines", CASES)
def test_the_sdks_lines_follow_redirect_stdout_in_order_with_pythons_own(build_dir, tmp_path, code, sdk_lines):
    check_redirected(build_dir, tmp_path, code, sdk_lines)


@pytest.mark.parametrize("code, sdk_lines", CASES)
def test_in_a_log_file_the_sdks_lines_stand_where_they_were_written(build_dir, tmp_path, code, sdk_lines):
    check_log_file(build_dir, tmp_path, code, sdk_lines)


# A harness that runs the exit handlers itself and goes on sets a node up again: the SDK's lines
# follow sys.stdout again, as before the handlers ran.
HARNESS = """
import atexit, contextlib, io, json, sys
import ostrel
emu = ostrel._emulation
emu.plug_camera(emu.CameraModel.davis346, "CAM-1")
def opened(node_id):
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1)
    ostrel.setup_local_node(node.receiver_endpoint(), node.sender_endpoint(), node_id)
    ostrel.open_remote_node(1, "server")
    (info,) = ostrel.server.DeviceController.get_unopened_devices()
    captured = io.StringIO()
    with contextlib.redirect_stdout(captured):
        ostrel.server.DeviceController.open_device(info, "davis")
    ostrel.server.DeviceController.close_device("davis")
    ostrel.close_remote_node("server")
    del node
    return captured.getvalue().splitlines()
first = opened(2)
atexit._run_exitfuncs()
second = opened(3)
sys.stdout.flush()
sys.__stdout__.write(json.dumps([first, second]) + "\\n")
"""


def test_after_a_harness_ran_the_exit_handlers_a_new_node_routes_the_sdks_lines_again(build_dir, tmp_path):
    result = run(build_dir, tmp_path, HARNESS, subprocess.PIPE)
    first, second = json.loads(result.stdout.splitlines()[-1])
    assert first == CAMERA_LINES
    assert second == [CAMERA_LINES[0].replace("ID-1", "ID-2").replace("ID: 1", "ID: 2"), CAMERA_LINES[1]]  # opened again
    assert result.stdout.splitlines()[:-1] == ["finished bindings"], result.stdout


# A device server as the README's server.py, whose starter reads its first line and no more (a supervisor
# that keeps the endpoints line): a client's flash reads print their progress on it meanwhile.
UNREAD_SERVER = """
import signal
import ostrel
ostrel._emulation.plug_fx3_board(0x04B4, 0x5BC2, "KIT-1", 4)
node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1)
print("serving on", node.sender_endpoint(), node.receiver_endpoint(), flush=True)
signal.signal(signal.SIGTERM, signal.default_int_handler)
try:
    while True:
        signal.pause()
except KeyboardInterrupt:
    pass
del node
"""

READING_CLIENT = """
import sys
import ostrel
pub, pull, reads = sys.argv[1], sys.argv[2], int(sys.argv[3])
ostrel.setup_local_node(pull, pub, 2)
ostrel.open_remote_node(1, "server")
(info,) = ostrel.server.DeviceController.get_unopened_devices()
ostrel.server.DeviceController.open_device(info, "kit")
for _ in range(reads):
    ostrel.server.kit.read_flash(1 << 20, 0)  # 257 progress pieces on the server's output
"""


def test_a_server_whose_output_nobody_reads_ends_on_sigterm(build_dir, tmp_path):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    environment = dict(os.environ, PYTHONPATH=str(build_dir / "python"))
    environment.pop("PYTHONUNBUFFERED", None)
    with open(tmp_path / "server.err", "w+") as err:
        server = subprocess.Popen([sys.executable, "-c", UNREAD_SERVER], stdout=subprocess.PIPE, stderr=err,
                                  stdin=subprocess.DEVNULL, env=environment)
        try:
            line = server.stdout.readline().decode()
            while line and not line.startswith("serving on"):  # after the import's own line
                line = server.stdout.readline().decode()
            pub, pull = line.split()[2:]
            # Far more than the pipe and sys.stdout's buffers hold (6 KiB of progress for each read).
            client = subprocess.run([sys.executable, "-c", READING_CLIENT, pub, pull, "40"], capture_output=True,
                                    text=True, timeout=300, env=environment)
            assert client.returncode == 0, client.stderr
            server.send_signal(signal.SIGTERM)
            server.wait(timeout=30)  # what it holds for its output does not keep it
        finally:
            if server.poll() is None:
                server.kill()
                server.wait()
            server.stdout.close()
        err.seek(0)
        said = err.read()
    assert server.returncode == 0, said
    assert "Fatal Python error" not in said and "Traceback" not in said, said


# A program whose sys.stdout is inside a write of the SDK's lines when the interpreter finalizes: the
# write returns only then (an object of the program's own lets it go as it is destroyed).
WRITE_AT_EXIT = """
import sys, threading, time
import ostrel
released = threading.Event()

class Held:
    def write(self, text):
        released.wait()
        return len(text)
    def flush(self):
        pass

class LetGoAtTheEnd:
    def __del__(self):
        released.set()
        time.sleep(1)  # the write returns meanwhile, into an interpreter that finalizes

ostrel._emulation.plug_fx3_board(0x04B4, 0x5BC2, "KIT-1", 4)
node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1)
ostrel.setup_local_node(node.receiver_endpoint(), node.sender_endpoint(), 2)
ostrel.open_remote_node(1, "server")
(info,) = ostrel.server.DeviceController.get_unopened_devices()
ostrel.server.DeviceController.open_device(info, "kit")
sys.stdout = Held()
ostrel.server.kit.read_flash(1 << 16, 0)  # its progress, printed by the server's worker
ending = LetGoAtTheEnd()
"""


def test_a_write_of_the_sdks_lines_under_way_at_the_exit_does_not_abort_the_program(build_dir, tmp_path):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    environment = dict(os.environ, PYTHONPATH=str(build_dir / "python"))
    result = subprocess.run([sys.executable, "-c", WRITE_AT_EXIT], cwd=tmp_path, capture_output=True, text=True,
                            timeout=120, env=environment)
    assert result.returncode == 0, result.stderr
    assert "Fatal Python error" not in result.stderr, result.stderr


# A client whose server is killed: its dispatcher's thread warns that the server closed the connection.
# Before that its mirror skips an element whose name would replace the submodule's own attribute, which
# the thread that holds the interpreter lock warns of, and a buffer's deprecated read warns on standard
# error. Then the program waits for the lines to come, as its `arrived()` sees them.
GOING_SERVER = """
import subprocess, sys, time
import ostrel
SERVER = '''
import sys
import ostrel
from ostrel import graph
node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1)
node.serve("is_open", graph.EventFilterGraph())
print("ready", node.sender_endpoint(), node.receiver_endpoint(), flush=True)
sys.stdin.read()
'''
def warn():
    server = subprocess.Popen([sys.executable, "-c", SERVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True)
    line = server.stdout.readline()
    while line and not line.startswith("ready "):
        line = server.stdout.readline()
    _, pub, pull = line.split()
    ostrel.setup_local_node(pull, pub, 4)
    ostrel.open_remote_node(1, "server")
    ostrel.BufferSinkNode_camera_event_dvs_event().get_buf()
    server.kill()
    server.wait()
    deadline = time.monotonic() + 10
    while not arrived() and time.monotonic() < deadline:
        time.sleep(0.01)
"""
# What each makes, in the order made.
GOING_LINES = [' WARN kestrum::python::PythonNode: Element "is_open" of store 1 not mirrored: ',
               "Warning: get_buf is deprecated",
               " WARN kestrum::Dispatcher: node 4: the server at tcp://127.0.0.1:"]


def sdk_lines(text):
    """The SDK's lines in a text, each as the part of it that GOING_LINES names."""
    return [part for line in text.splitlines() for part in GOING_LINES if part in line]


def python_env(build_dir, unbuffered=False):
    """The environment of a program of these tests: Python's own buffering, as most programs run, or none."""
    environment = dict(os.environ, PYTHONPATH=str(build_dir / "python"))
    environment.pop("PYTHONUNBUFFERED", None)
    if unbuffered:
        environment["PYTHONUNBUFFERED"] = "1"
    return environment


def test_with_standard_error_closed_at_start_no_line_of_the_sdks_lands_in_the_programs_own_file(build_dir, tmp_path):
    # A daemon started as some supervisors start them (2>&-): Python's sys.stderr is None, and the program's
    # first open takes descriptor 2.
    program = GOING_SERVER + textwrap.dedent("""
        import sys
        measurements = open(sys.argv[1], "w")
        assert (sys.stderr is None) == (measurements.fileno() == 2), measurements.fileno()
        measurements.write("row 1\\n")
        measurements.flush()
        arrived = lambda: not ostrel.server.is_open()
        warn()
        measurements.write("row 2\\n")
        measurements.flush()
        print("done", flush=True)
        # Open until the end: the dispatcher's warning comes at the latest as the node closes at the exit.
    """)
    for closed in (False, True):
        rows = tmp_path / ("rows-closed.csv" if closed else "rows.csv")
        command = [sys.executable, "-c", program, str(rows)]
        if closed:
            command = ["sh", "-c", 'exec "$0" "$@" 2>&-'] + command
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120,
                                env=python_env(build_dir))
        assert result.returncode == 0 and result.stdout.splitlines()[-1] == "done", result.stderr
        if closed:
            assert rows.read_text() == "row 1\nrow 2\n"
        else:
            # Where standard error is open, the same program makes the lines: there they are.
            assert sdk_lines(result.stderr) == GOING_LINES, result.stderr
            assert rows.read_text() == "row 1\nrow 2\n"


def test_with_standard_output_closed_at_start_no_printed_line_of_the_sdks_lands_in_the_programs_own_file(
        build_dir, tmp_path):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    # The program's first open takes descriptor 1 (>&-): the camera's lines, which its server's worker prints
    # while print() would write nothing, go nowhere.
    program = textwrap.dedent("""
        import sys
        rows = open(sys.argv[1], "w")
        assert (sys.stdout is None) == (rows.fileno() == 1), rows.fileno()
        rows.write("row 1\\n")
        rows.flush()
    """) + CAMERA + textwrap.dedent("""
        rows.write("row 2\\n")
        rows.flush()
    """)
    rows = tmp_path / "rows.csv"
    result = subprocess.run(["sh", "-c", 'exec "$0" "$@" >&-', sys.executable, "-c", program, str(rows)],
                            stderr=subprocess.PIPE, text=True, timeout=120, env=python_env(build_dir))
    assert result.returncode == 0, result.stderr
    assert rows.read_text() == "row 1\nrow 2\n"


REDIRECTED = GOING_SERVER + textwrap.dedent("""
    import contextlib, io, json, sys
    captured = io.StringIO()
    arrived = lambda: "node 4: the server at" in captured.getvalue()
    with contextlib.redirect_stderr(captured):
        warn()
    sys.__stdout__.write(json.dumps(captured.getvalue()) + "\\n")
""")

# None until the end: the dispatcher's warning comes at the latest as the node closes at the exit.
SILENCED = GOING_SERVER + textwrap.dedent("""
    import sys
    arrived = lambda: not ostrel.server.is_open()
    sys.stderr = None
    warn()
    print("done", flush=True)
""")


def test_the_sdks_log_and_error_lines_follow_redirect_stderr_in_the_order_made(build_dir):
    result = subprocess.run([sys.executable, "-c", REDIRECTED], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, timeout=120, env=python_env(build_dir))
    assert result.returncode == 0, result.stderr
    assert sdk_lines(json.loads(result.stdout.splitlines()[-1])) == GOING_LINES
    assert sdk_lines(result.stderr) == [], result.stderr


def test_a_sys_stderr_of_none_drops_the_sdks_log_and_error_lines(build_dir):
    result = subprocess.run([sys.executable, "-c", SILENCED], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, timeout=120, env=python_env(build_dir))
    assert result.returncode == 0 and result.stdout.splitlines()[-1] == "done", result.stderr
    assert sdk_lines(result.stderr) == [], result.stderr


def test_a_sys_stdout_of_none_drops_the_sdks_printed_lines(build_dir, tmp_path):
    # As print()'s: descriptor 1 may be a file of the program's own by then.
    result = run(build_dir, tmp_path, "import sys\nsys.stdout = None\n" + CAMERA, subprocess.PIPE)
    assert result.stdout == ""


# The program's own output after the import: what it meets there is Python's own.
LATER_OUTPUT = textwrap.dedent("""
    import sys
    if sys.argv[1] == "with":
        import ostrel
    sys.stderr.write("imported\\n")
    try:
        print("later", flush=True)
    except OSError as error:
        sys.stderr.write("later: %s\\n" % type(error).__name__)
""")


def gone_reader_pipe():
    reading, writing = os.pipe()
    os.close(reading)
    return writing


@pytest.mark.parametrize("unbuffered", [True, False], ids=["unbuffered", "buffered"])
@pytest.mark.parametrize("output", ["/dev/full", "pipe"])
def test_the_import_works_where_its_line_cannot_be_written(build_dir, output, unbuffered):
    def run(imports):
        out = os.open(output, os.O_WRONLY) if output != "pipe" else gone_reader_pipe()
        try:
            result = subprocess.run([sys.executable, "-c", LATER_OUTPUT, imports], stdout=out, stderr=subprocess.PIPE,
                                    text=True, timeout=120, env=python_env(build_dir, unbuffered))
        finally:
            os.close(out)
        return result.returncode, result.stderr
    status, errors = run("with")
    assert "Traceback" not in errors and "imported" in errors, errors
    # The program's own print meets the stream as it does without the SDK.
    assert (status, errors) == run("without")


# A notebook's cell takes both streams, from any thread, into one output: the SDK's lines there stand in the
# order they were made, whichever stream and thread each came from.
CELL = """
import json, sys, threading
written = []
lock = threading.Lock()
class Cell:
    def __init__(self, name):
        self.name = name
    def write(self, text):
        with lock:
            written.append((self.name, text))
        return len(text)
    def flush(self):
        pass
import ostrel
from ostrel import graph
emu = ostrel._emulation
emu.plug_camera(emu.CameraModel.davis346, "CAM-1")
node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1)
node.serve("is_open", graph.EventFilterGraph())
ostrel.setup_local_node(node.receiver_endpoint(), node.sender_endpoint(), 2)
sys.stdout, sys.stderr = Cell("out"), Cell("err")
ostrel.open_remote_node(1, "server")  # the mirror's warning: the log, from this thread
(info,) = ostrel.server.DeviceController.get_unopened_devices()
ostrel.server.DeviceController.open_device(info, "davis")  # the camera's lines, printed by the server's worker
ostrel.BufferSinkNode_camera_event_dvs_event().get_buf()  # a line of standard error, from this thread
print("mine")
ostrel.server.DeviceController.close_device("davis")
sys.stdout, sys.stderr = sys.__stdout__, sys.__stderr__
print(json.dumps(written))
"""


def test_a_cell_that_takes_both_streams_shows_the_sdks_lines_in_the_order_made(build_dir, tmp_path):
    result = run(build_dir, tmp_path, CELL, subprocess.PIPE)
    written = [(stream, line) for stream, text in json.loads(result.stdout.splitlines()[-1])
               for line in text.splitlines() if line]
    mirror = ' WARN kestrum::python::PythonNode: Element "is_open" of store 1 not mirrored: '
    shown = [(stream, mirror if mirror in line else line) for stream, line in written]
    assert shown == [("err", mirror)] + [("out", line) for line in CAMERA_LINES] + [
        ("err", "Warning: get_buf is deprecated and will be removed in a future release, use get_events instead."),
        ("out", "mine")]
