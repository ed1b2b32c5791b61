"""A tour of what ostrel offers so far.

The remote part talks to kestrum-test-server, which the test build makes (build/bin);
it runs when that server and the test build's module are found:

    PYTHONPATH=build/python python3 examples/demo.py
"""
import os
import pathlib
import select
import socket
import subprocess
import time

import ostrel
import ostrelgui

SERVER_ID = 1
CLIENT_ID = 2


def local_records():
    # Reflected records are Python classes with snake_case properties.
    info = ostrel.device.DeviceInfo("FX3-0001", 2, 5, 7, "Mirel2DevKit")
    info.daughter_board_num = 1
    print("a board description:", info)
    print("its JSON state:")
    print(info.to_json())

    copy = ostrel.device.DeviceInfo()
    copy.from_json(info.to_json())
    print("read back:", copy, "serial", copy.serial_number)

    try:
        info.daughter_board_num = 300  # an 8-bit member refuses values that do not fit
    except TypeError as error:
        print("refused:", error)


def free_endpoint():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return "tcp://127.0.0.1:%d" % s.getsockname()[1]


def find_test_server():
    build = pathlib.Path(os.environ.get("OSTREL_BUILD_DIR", pathlib.Path(__file__).resolve().parents[1] / "build"))
    exe = build / "bin" / "kestrum-test-server"
    return exe if exe.exists() else None


def remote_objects():
    exe = find_test_server()
    if exe is None or not hasattr(ostrel, "fixtures"):
        print("remote part skipped: it needs the test build (build/bin/kestrum-test-server and its module)")
        return
    pub, pull = free_endpoint(), free_endpoint()
    server = subprocess.Popen([str(exe), pub, pull, str(SERVER_ID)], stdout=subprocess.PIPE)
    try:
        ready, _, _ = select.select([server.stdout], [], [], 10)
        if not ready or not server.stdout.readline().startswith(b"ready"):
            print("the test server did not start")
            return
        # This interpreter's node sends to the server's PULL endpoint and listens on its PUB endpoint.
        ostrel.setup_local_node(pull, pub, CLIENT_ID)
        ostrel.open_remote_node(SERVER_ID, "server")
        widget = ostrel.server.widget
        print("mirrored store:", [name for name in dir(ostrel.server) if not name.startswith("_")])
        print("remote call widget.add(40, 2) =", widget.add(40, 2))
        widget.name = "renamed remotely"
        print("remote property widget.name =", widget.name)
        try:
            widget.fail(7)
        except RuntimeError as error:
            print("the server's error:", error)
        # The store tells its observers what it gains; the submodule follows.
        ostrel.server.registry.add("another")
        for _ in range(100):
            if hasattr(ostrel.server, "another"):
                break
            time.sleep(0.01)
        print("after a content update:", [name for name in dir(ostrel.server) if not name.startswith("_")])
        print("store still open:", ostrel.server.is_open())
        ostrel.close_remote_node("server")
    finally:
        server.terminate()
        server.wait(timeout=5)


def main():
    print("modules:", ostrel.__name__, ostrelgui.__name__)
    local_records()
    remote_objects()


if __name__ == "__main__":
    main()
