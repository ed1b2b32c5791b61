"""A device server whose program handles signals of its own, run as its own process the way users run one:

    python signalled_server.py HOW [SERIAL ...]

Plugs in one emulated test board per serial number, starts ostrel.OstrelNode on ports of the system's choice and,
once the node's threads run, as HOW says:

    blocked   gives SIGUSR1 a Python handler and blocks it in its main thread (pthread_sigmask), so that a
              process-directed SIGUSR1 goes to another thread
    handled   gives SIGUSR1 a Python handler
    children  gives SIGCHLD a Python handler that waits for the children that ended, registers faulthandler for
              SIGUSR1 (its tracebacks go to standard error), and starts a short-lived child every 20 ms

Prints "ready <pub endpoint> <pull endpoint> <main thread id>" (the id /proc/PID/task names it by), serves
until its standard input closes, then closes the node and exits 0.
"""
import faulthandler
import os
import select
import signal
import sys
import threading

import ostrel
import ostrel_fixtures  # noqa: F401  (the test board type)

TEST_BOARD_IDS = (0x04B4, 0x5BC2)
TEST_BOARD_CHIP_SET_ID = 0x7E


def reap(signum, frame):
    """The SIGCHLD handler: every child that ended is waited for."""
    try:
        while os.waitpid(-1, os.WNOHANG)[0] > 0:
            pass
    except ChildProcessError:
        pass


def serve_with_children():
    """Until standard input closes, a child every 20 ms, each ending at once (a SIGCHLD for every one)."""
    while True:
        readable, _, _ = select.select([sys.stdin], [], [], 0.02)
        if readable and not sys.stdin.buffer.raw.read(4096):
            return
        if not readable:
            os.posix_spawnp("true", ["true"], os.environ)


def main():
    how = sys.argv[1]
    for serial in sys.argv[2:]:
        ostrel._emulation.plug_fx3_board(*TEST_BOARD_IDS, serial, TEST_BOARD_CHIP_SET_ID)
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1)
    if how in ("blocked", "handled"):
        signal.signal(signal.SIGUSR1, lambda signum, frame: None)
        if how == "blocked":
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})
    elif how == "children":
        signal.signal(signal.SIGCHLD, reap)
        faulthandler.register(signal.SIGUSR1)
    else:
        raise SystemExit("unknown HOW " + how)
    print("ready", node.sender_endpoint(), node.receiver_endpoint(), threading.main_thread().native_id, flush=True)
    if how == "children":
        serve_with_children()
    else:
        sys.stdin.read()
    del node
    ostrel._emulation.unplug_all()


if __name__ == "__main__":
    main()
