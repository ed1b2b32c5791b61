"""Server and streamer processes for tests: they bind ports the system chooses and
report the endpoints they got on their ready line."""
import select
import socket
import subprocess

import pytest

SERVER_ID = 1
# A loaded machine may take a while to start a process.
READY_TIMEOUT = 60


def free_port():
    """A port that was free a moment ago, for a program that cannot report the one it bound."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ready_line(process, timeout=READY_TIMEOUT):
    """The process' first line of output, or "" when none came within the timeout."""
    ready, _, _ = select.select([process.stdout], [], [], timeout)
    if not ready:
        return ""
    line = process.stdout.readline()
    return (line.decode() if isinstance(line, bytes) else line).strip()


def start_server(build_dir, server_id=SERVER_ID, program="kestrum-test-server"):
    """A server program (kestrum-test-server unless named): (process, pub endpoint, pull endpoint)."""
    exe = build_dir / "bin" / program
    assert exe.exists(), f"{exe} is not built"
    anywhere = "tcp://127.0.0.1:*"
    proc = subprocess.Popen([str(exe), anywhere, anywhere, str(server_id)], stdout=subprocess.PIPE)
    words = ready_line(proc).split()
    if len(words) == 3 and words[0] == "ready":
        return proc, words[1], words[2]
    proc.kill()
    proc.wait()
    pytest.fail(f"{program} did not start")


def start_streamer(build_dir, *arguments):
    """vantor-event-streamer with the given mode arguments: (process, endpoint it publishes on)."""
    proc = subprocess.Popen([str(build_dir / "bin" / "vantor-event-streamer"), "tcp://127.0.0.1:*", *arguments],
                            stdout=subprocess.PIPE, text=True)
    words = ready_line(proc).split()
    if len(words) == 2 and words[0] == "ready":
        return proc, words[1]
    proc.kill()
    proc.wait()
    pytest.fail("vantor-event-streamer did not start")


def start_server_on_any_port(build_dir, program, server_id=SERVER_ID):
    """A server program that binds ports of the system's choice and reports them: (process, pub, pull)."""
    return start_server(build_dir, server_id, program)
