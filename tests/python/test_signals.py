"""Programs that handle signals of their own while the SDK serves: the threads the SDK starts, and ZeroMQ's,
block the asynchronous signals from their start, so that the program's handlers and masks decide which thread takes
one, and a call that a signal interrupts is made again. Every served call gets its answer, no line of
the server's log says a message was dropped, and a program that waits for a signal it blocked gets it.

The servers are programs of their own (signalled_server.py) with emulated test boards; this process is
their client, whose threads call the boards while signals come at hundreds a second."""
import ctypes
import os
import re
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import ostrel
from servers import HELPERS, OWN_GROUP, SERVER_ID, Lines
from test_emulation import emulation_built

SERVER_SCRIPT = HELPERS / "signalled_server.py"
CLIENT_ID = 8
THREADS = 8
CALLS = 1000  # per thread; before the fix a run of them lost 5 to 11 answers for good
# The main thread takes most of these: a longer run, which before the fix lost answers in 5 of 5.
CHILDREN_CALLS = 3000
CHIP_SET_ID = 0x7E
# A run of calls fails once no call has ended for this long.
QUIET = 10.0
# What a thread whose call was interrupted used to leave in the server's log.
LOST = ("message dropped", "receive failed")

SYNCHRONOUS = {signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGTRAP, signal.SIGSYS}
# What a thread of the SDK's blocks: every signal but those that cannot be (SIGKILL, SIGSTOP), the synchronous
# ones and glibc's own two below SIGRTMIN, which no mask ever holds.
ASYNCHRONOUS = set(range(1, signal.SIGRTMAX + 1)) - {signal.SIGKILL, signal.SIGSTOP} - SYNCHRONOUS - set(
    range(32, signal.SIGRTMIN))

libc = ctypes.CDLL(None, use_errno=True)


def tgkill(pid, tid, signum):
    """A signal to one thread of another process; False where that thread has ended."""
    if libc.tgkill(pid, tid, signum) == 0:
        return True
    assert ctypes.get_errno() == 3, os.strerror(ctypes.get_errno())  # ESRCH: the thread ended meanwhile
    return False


class SignalledServer:
    """signalled_server.py HOW with one emulated test board per serial; its standard error goes to a file."""

    def __init__(self, tmp_path, how, serials):
        self.err = open(tmp_path / ("server-%s.err" % how), "w+")
        self.proc = subprocess.Popen([sys.executable, str(SERVER_SCRIPT), how, *serials], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self.err, bufsize=0, **OWN_GROUP)
        lines = Lines(self.proc.stdout)
        line = lines.line(60)
        while line and not line.startswith("ready "):  # the import's own line
            line = lines.line(60)
        if not line:
            self.close()
            pytest.fail("the signalled server did not start: " + self.log())
        _, self.pub, self.pull, main = line.split()
        self.main = int(main)

    def threads(self):
        """The ids of the server's threads other than its main thread (the program has no other)."""
        return [int(tid) for tid in os.listdir("/proc/%d/task" % self.proc.pid) if int(tid) != self.main]

    def blocked(self, tid):
        """The signals a thread of the server blocks (SigBlk in its status)."""
        with open("/proc/%d/task/%d/status" % (self.proc.pid, tid)) as status:
            mask = int(next(line for line in status if line.startswith("SigBlk:")).split()[1], 16)
        return {n for n in range(1, 65) if mask >> (n - 1) & 1}

    def name(self, tid):
        with open("/proc/%d/task/%d/comm" % (self.proc.pid, tid)) as comm:
            return comm.read().strip()

    def log(self):
        self.err.flush()
        self.err.seek(0)
        return self.err.read()

    def close(self):
        """Closes its standard input: it closes its node and exits 0 (killed after 20 s)."""
        self.proc.stdin.close()
        try:
            return self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None
        finally:
            self.proc.stdout.close()


@pytest.fixture
def signalled_server(build_dir, tmp_path):
    """start(how) starts a signalled server with THREADS test boards and opens them as b0, b1, ... of its
    mirror ostrel.signalled; afterwards the mirror goes and the server must have exited 0."""
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    started = []

    def start(how):
        server = SignalledServer(tmp_path, how, ["TB-%d" % t for t in range(THREADS)])
        started.append(server)
        ostrel.setup_local_node(server.pull, server.pub, CLIENT_ID)
        ostrel.open_remote_node(SERVER_ID, "signalled")
        controller = ostrel.signalled.DeviceController
        for info in controller.get_unopened_devices():
            controller.open_device(info, "b" + info.serial_number[3:])
        return server

    yield start
    if hasattr(ostrel, "signalled"):
        ostrel.close_remote_node("signalled")
    for server in started:
        assert server.close() == 0, server.log()


def sending(send, interval):
    """Calls send() every `interval` seconds on a thread of its own until the context ends; the count sent."""
    class Sender:
        def __init__(self):
            self.count = 0
            self.stop = threading.Event()
            self.thread = threading.Thread(target=self.run, daemon=True)

        def run(self):
            while not self.stop.wait(interval):
                self.count += send()

        def __enter__(self):
            self.thread.start()
            return self

        def __exit__(self, *_):
            self.stop.set()
            self.thread.join()
    return Sender()


def served_calls(count=CALLS):
    """THREADS threads call their own board `count` times each (its serial number and its chip-set id in turn),
    checking every answer: the count of right answers per thread once all have ended, or once no call has ended
    for QUIET seconds (a call that waits for good)."""
    right = [0] * THREADS
    wrong = []
    ended = [0]
    changed = threading.Condition()

    def calls(t):
        board = getattr(ostrel.signalled, "b%d" % t)
        for i in range(count):
            try:
                answer, expected = ((board.get_serial_number(), "TB-%d" % t) if i % 2 else
                                    (board.get_chip_set_id(), CHIP_SET_ID))
            except RuntimeError as error:
                answer, expected = str(error), None
            with changed:
                if answer == expected:
                    right[t] += 1
                else:
                    wrong.append(answer)
                changed.notify_all()
        with changed:
            ended[0] += 1
            changed.notify_all()

    for t in range(THREADS):
        threading.Thread(target=calls, args=(t,), daemon=True).start()
    with changed:
        progress = -1
        while ended[0] < THREADS and sum(right) + len(wrong) != progress:
            progress = sum(right) + len(wrong)
            changed.wait_for(lambda: ended[0] == THREADS or sum(right) + len(wrong) != progress, QUIET)
        assert wrong == [], wrong[:5]
        return list(right)


def lost_lines(log):
    return [line for line in log.splitlines() if any(text in line for text in LOST)]


def check_answered(server, right, calls=CALLS):
    log = server.log()
    assert right == [calls] * THREADS, "answers per thread %s of %d each; the server logged %s" % (
        right, calls, lost_lines(log))
    assert lost_lines(log) == []


def test_process_directed_signals_that_the_main_thread_blocks_lose_no_call(signalled_server):
    # The kernel hands each to a thread that does not block it: before, one of the SDK's.
    server = signalled_server("blocked")
    with sending(lambda: os.kill(server.proc.pid, signal.SIGUSR1) or 1, 0.002) as sender:
        right = served_calls()
    assert sender.count > 100
    ostrel.close_remote_node("signalled")
    assert server.close() == 0
    check_answered(server, right)


def test_signals_sent_to_each_of_the_sdks_threads_lose_no_call_and_find_them_blocked(signalled_server):
    server = signalled_server("handled")
    pid = server.proc.pid

    def to_each():
        return sum(tgkill(pid, tid, signal.SIGUSR1) for tid in server.threads())

    with sending(to_each, 0.002) as sender:
        right = served_calls()
    assert sender.count > 100
    # Every thread of the SDK's (ZeroMQ's and libusb's among them) blocks the asynchronous signals, and its own
    # keep the synchronous ones unblocked (ZeroMQ's block every signal).
    threads = {tid: (server.name(tid), server.blocked(tid)) for tid in server.threads()}
    ostrel.close_remote_node("signalled")
    assert server.close() == 0
    check_answered(server, right)
    assert {tid: (name, sorted(ASYNCHRONOUS - blocked)) for tid, (name, blocked) in threads.items()
            if not ASYNCHRONOUS <= blocked} == {}
    ours = {tid: sorted(blocked & SYNCHRONOUS) for tid, (name, blocked) in threads.items()
            if not name.startswith("ZMQbg")}
    assert ours and ours == {tid: [] for tid in ours}


def test_a_server_with_children_and_faulthandler_loses_no_call_to_their_signals(signalled_server):
    # SIGCHLD of a child every 20 ms and SIGUSR1 at 200/s (faulthandler's, which writes the threads' stacks).
    server = signalled_server("children")
    with sending(lambda: os.kill(server.proc.pid, signal.SIGUSR1) or 1, 0.005):
        right = served_calls(CHILDREN_CALLS)
    ostrel.close_remote_node("signalled")
    assert server.close() == 0
    log = server.log()
    assert "Current thread" in log or "Thread 0x" in log  # faulthandler wrote the stacks meanwhile
    check_answered(server, right, CHILDREN_CALLS)


# A program of the usual graceful shape: SIGTERM blocked once its node is set up, and taken with sigtimedwait
# once its other work is done. The signal comes meanwhile (before it waits): it waits for it there.
GRACEFUL = textwrap.dedent("""
    import signal, sys
    import ostrel
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1)
    ostrel.setup_local_node(node.receiver_endpoint(), node.sender_endpoint(), 2)
    ostrel.open_remote_node(1, "server")
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
    print("blocked", flush=True)
    sys.stdin.readline()  # its other work, while the signal comes
    taken = signal.sigtimedwait({signal.SIGTERM}, 30)
    ostrel.close_remote_node("server")
    del node
    print("shutdown", taken.si_signo if taken else None, flush=True)
""")


def test_a_program_that_blocks_sigterm_after_its_node_takes_it_with_sigtimedwait(build_dir):
    runs = [subprocess.Popen([sys.executable, "-c", GRACEFUL], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, bufsize=0, **OWN_GROUP) for _ in range(10)]
    try:
        for run in runs:
            lines = Lines(run.stdout)
            line = lines.line(60)
            while line and line != "blocked":  # the import's own line
                line = lines.line(60)
            assert line == "blocked", run.stderr.read() if run.poll() is not None else "no line"
            run.send_signal(signal.SIGTERM)
        for run in runs:
            try:
                run.stdin.write(b"go on\n")
            except BrokenPipeError:
                pass  # it ended meanwhile: its status tells how
        outcomes = [run.communicate(timeout=60) for run in runs]
    finally:
        for run in runs:
            if run.poll() is None:
                run.kill()
                run.wait()
    ends = [(run.returncode, out.decode().split()[-2:]) for run, (out, _) in zip(runs, outcomes)]
    assert ends == [(0, ["shutdown", str(int(signal.SIGTERM))])] * 10, [err.decode() for _, err in outcomes]


SRC = HELPERS.parents[1] / "src"
# A thread made other than through threads::start (process/Threads.hpp), which blocks the asynchronous signals (a
# thread moved into another object is none).
BARE_START = re.compile(r"std::j?thread\s*[({](?!\s*std::move\b)|std::async\s*\(|\bpthread_create\s*\(|"
                        r"std::thread>\s*\(\s*\[")


# A ZeroMQ socket made other than through zmqcall::openSocket (kestrum/transport/Sockets.hpp): a context's first one
# starts its threads, under the mask of the thread that makes it.
BARE_SOCKET = re.compile(r"\bsocket_t\s*(\w+\s*)?[({]\s*\*?\w+\s*,|\bsocket\s*[({]\s*\*?context\s*,|\bzmq_socket\s*\(")


def bare_starts(root, pattern=BARE_START, helper="Threads.hpp"):
    return sorted("%s:%d" % (path.relative_to(root), number) for path in root.rglob("*")
                  if path.suffix in (".hpp", ".cpp", ".h") and path.name != helper
                  for number, line in enumerate(path.read_text().splitlines(), 1) if pattern.search(line))


def test_every_thread_of_the_sdks_starts_through_its_starter(tmp_path):
    assert bare_starts(SRC) == []
    assert bare_starts(SRC, BARE_SOCKET, "Sockets.hpp") == []
    # The scans see each form.
    (tmp_path / "a.cpp").write_text("auto t = std::thread([] {});\nstd::thread{f};\nstd::async(f);\n"
                                    "pthread_create(&t, 0, f, 0);\nstd::make_unique<std::thread>([this] {});\n"
                                    "std::thread::id id;\nthreads::start([] {});\nnew std::thread(std::move(thread));\n")
    assert bare_starts(tmp_path) == ["a.cpp:%d" % n for n in range(1, 6)]
    (tmp_path / "b.cpp").write_text("zmq::socket_t s(context, ZMQ_PUB);\nmonitor = zmq::socket_t(context, type);\n"
                                    ": socket(context, ZMQ_XPUB)\nvoid* s = zmq_socket(raw, ZMQ_PAIR);\n"
                                    ": socket(zmqcall::openSocket(context, ZMQ_XPUB))\nzmq::socket_t& socket;\n"
                                    "zmq::socket_ref socket(socket);\n")
    assert bare_starts(tmp_path, BARE_SOCKET, "Sockets.hpp") == ["b.cpp:%d" % n for n in range(1, 5)]
