"""kestrum-test-server processes for tests, on ports chosen to be free."""
import select
import socket
import subprocess

import pytest

SERVER_ID = 1


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_server(build_dir, server_id=SERVER_ID, program="kestrum-test-server"):
    """A server program (kestrum-test-server unless named) on fresh ports: (process, pub endpoint, pull endpoint)."""
    exe = build_dir / "bin" / program
    assert exe.exists(), f"{exe} is not built"
    for _ in range(5):
        pub = f"tcp://127.0.0.1:{free_port()}"
        pull = f"tcp://127.0.0.1:{free_port()}"
        proc = subprocess.Popen([str(exe), pub, pull, str(server_id)], stdout=subprocess.PIPE)
        ready, _, _ = select.select([proc.stdout], [], [], 10)
        if ready and proc.stdout.readline().startswith(b"ready"):
            return proc, pub, pull
        proc.kill()
        proc.wait()
    pytest.fail(f"{program} did not start")


def start_server_on_any_port(build_dir, program, server_id=SERVER_ID):
    """A server program that binds ports of the system's choice and reports them: (process, pub, pull)."""
    exe = build_dir / "bin" / program
    assert exe.exists(), f"{exe} is not built"
    proc = subprocess.Popen([str(exe), "tcp://127.0.0.1:*", "tcp://127.0.0.1:*", str(server_id)],
                            stdout=subprocess.PIPE)
    ready, _, _ = select.select([proc.stdout], [], [], 10)
    line = proc.stdout.readline().split() if ready else []
    if len(line) != 3 or line[0] != b"ready":
        proc.kill()
        proc.wait()
        pytest.fail(f"{program} did not start")
    return proc, line[1].decode(), line[2].decode()
