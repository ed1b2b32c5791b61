"""Server and streamer processes for tests: they bind ports the system chooses and
report the endpoints they got on their ready line."""
import bisect
import contextlib
import io
import json
import os
import pathlib
import select
import shutil
import signal
import socket
import subprocess
import sys
import textwrap
import threading
import time

import pytest

# The fixture module files the fixture types' proxy rules and the test boards, so that
# ostrel's nodes reach the test servers' objects. A tree built without tests (the release
# benchmarks, which serve only ostrel's own types) has none.
try:
    import ostrel_fixtures  # noqa: F401
except ModuleNotFoundError:
    pass

SERVER_ID = 1
HELPERS = pathlib.Path(__file__).resolve().parent
# Tests stop (SIGSTOP) the servers and clients they start. In a process group of their own: when the
# test runner's group is orphaned while one is stopped (the shell that ran the tests in the background
# exits), the kernel hangs up that group, which would end a stopped server as though it had closed.
# (A session of its own, which Python 3.8 can start: the kernel hangs up no group of another session.)
OWN_GROUP = {"start_new_session": True}
# Out of the runner's group, a signal to that group (the end of a CI job, timeout(1)) no longer ends a
# server: the kernel kills it when the process that started it ends, however that ends. (The signal
# follows the thread that started it: a server must be started by a thread that outlives it.)
ENDS_WITH_STARTER = ["setpriv", "--pdeathsig", "KILL", "--"] if shutil.which("setpriv") else []
# A loaded machine may take a while to start a process.
READY_TIMEOUT = 60


class StartErrors:
    """What a starting process writes to its standard error, passed on to this process's own (where pytest
    shows it) as it comes, the first part also kept: a process that ends before its ready line is reported
    with its exit status and what it wrote."""
    KEPT = 16384

    def __init__(self, proc):
        self.proc, self.kept = proc, b""
        self._relay = threading.Thread(target=self._run, daemon=True)
        self._relay.start()

    def _run(self):
        for chunk in iter(lambda: os.read(self.proc.stderr.fileno(), 65536), b""):
            if len(self.kept) < self.KEPT:
                self.kept += chunk[:self.KEPT - len(self.kept)]
            try:
                os.write(2, chunk)
            except OSError:
                pass  # passed on where it can be: kept anyway
        self.proc.stderr.close()

    def close(self):
        """After the process has ended: once all it wrote has been passed on."""
        self._relay.join(timeout=5)

    def report(self, printed, timeout):
        """Why the process gave no ready line (it is ended here): its exit status, or that it still ran after
        `timeout` s, then the lines it printed before and its standard error."""
        try:
            status = self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            status = None
        if status is None:
            self.proc.kill()
            self.proc.wait()
            how = "no ready line within %g s (killed then)" % timeout
        elif status < 0:
            how = "it ended by signal %s" % signal.Signals(-status).name
        else:
            how = "it exited with status %d" % status
        self.close()
        errors = self.kept.decode(errors="replace").rstrip()
        return "%s; it printed %r; its standard error: %s" % (how, printed, errors or "(nothing)")

def wait_until(condition, timeout=20.0):
    """Polls condition() until it holds or the deadline passes; its last answer."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return condition()
        time.sleep(0.01)  # look again until the deadline
    return True


def gather_until(read, done, timeout=20.0):
    """Gathers what read() returns (an item or a list) until done(gathered) holds or the time is up."""
    gathered = []

    def ready():
        if done(gathered):
            return True
        more = read()
        gathered.extend(more if isinstance(more, list) else [more])
        return done(gathered)

    wait_until(ready, timeout)
    return gathered


class Pending:
    """call(*arguments) on a thread of its own, so that the test goes on while it waits for
    its answer; a call to a server that stopped answering fails the test instead of hanging it."""

    def __init__(self, call, *arguments):
        self._finished = threading.Event()
        self._outcome = None
        threading.Thread(target=self._run, args=(call, arguments), daemon=True).start()

    def _run(self, call, arguments):
        try:
            self._outcome = (True, call(*arguments))
        except BaseException as error:  # raised again by result()
            self._outcome = (False, error)
        finally:
            self._finished.set()

    def done(self):
        return self._finished.is_set()

    def result(self, timeout=30.0):
        """The call's result (or its exception, raised here) once it has come."""
        assert self._finished.wait(timeout), "no answer within %g s" % timeout
        answered, value = self._outcome
        if not answered:
            raise value
        return value


class Lines:
    """The lines of a child's unbuffered output. A line is read whole from what has come, never by a read that
    waits for its line feed: a piece without one (a board's progress, a line cut short) waits in the buffer, and
    `line` gives up once nothing more has come for `timeout` seconds instead of waiting for ever."""

    def __init__(self, stream):
        self._fd = stream.fileno()
        self._buffer = b""
        self._ended = False

    def _take(self, timeout):
        ready, _, _ = select.select([self._fd], [], [], timeout)
        if not ready:
            return False
        chunk = os.read(self._fd, 65536)
        self._buffer += chunk
        self._ended = not chunk
        return bool(chunk)

    def ready(self):
        """Whether a whole line (or the output's end) is there to read, without waiting."""
        while b"\n" not in self._buffer and not self._ended and self._take(0):
            pass
        return b"\n" in self._buffer or self._ended

    def line(self, timeout):
        """The next line without its line feed; at the output's end what is left; "" when nothing came for
        `timeout` seconds."""
        while b"\n" not in self._buffer:
            if self._ended or not self._take(timeout):
                rest, self._buffer = self._buffer, b""
                return rest.decode() if self._ended else ""
        line, _, self._buffer = self._buffer.partition(b"\n")
        return line.decode()


class OtherClient:
    """Another client of a server, in a process of its own (other_client.py): node `node_id`, with the
    server's store mirrored as `store`. call(expression) has it evaluate one expression over `store` and
    returns once the call is under way; outcome() waits for its end: ("returned", value), ("raised",
    text) or ("interrupted", None). Use it in a with statement: it is ended afterwards."""

    def __init__(self, pub, pull, node_id, timeout=60):
        self.timeout = timeout
        path = os.pathsep.join(filter(None, [str(HELPERS), os.environ.get("PYTHONPATH")]))
        self.proc = subprocess.Popen([sys.executable, str(HELPERS / "other_client.py"), pub, pull, str(node_id),
                                      str(SERVER_ID)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0,
                                     env={**os.environ, "PYTHONPATH": path}, **OWN_GROUP)
        self._lines = Lines(self.proc.stdout)
        line = self._line(timeout)
        while line and line != "open":  # what the import prints
            line = self._line(timeout)
        if line != "open":
            self.close()
            pytest.fail("the other client did not mirror the server: %r" % line)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def _line(self, timeout):
        return self._lines.line(timeout)

    def call(self, expression):
        self.proc.stdin.write((expression + "\n").encode())
        self.proc.stdin.flush()
        assert self._line(self.timeout) == "calling", "the other client did not take the call"

    def finished(self):
        """Whether the call's outcome is there to read (without waiting)."""
        return self._lines.ready()

    def outcome(self):
        line = self._line(self.timeout)
        assert line, "the other client's call did not end within %g s" % self.timeout
        word, _, rest = line.partition(" ")
        if word == "interrupted":
            return word, None
        assert word in ("returned", "raised"), line
        return word, json.loads(rest)

    def interrupt(self):
        """Ctrl-C for the other client."""
        self.proc.send_signal(signal.SIGINT)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


class CallingClient:
    """Another client of a server in a process of its own (calling_client.py), node `node_id`, whose `threads`
    threads call `expression` (over its mirror `store`, with `i` the call's number on its thread and `t` the
    thread's) over and over, or one time each with once=True, from start() until close(), which kills the
    process, calls under way or not. outcomes() are the (word, seconds, value) of the calls ended so far: word
    "returned" with the value returned, or "raised" with the error's text; wait_for(count) waits until that
    many have ended. What a busy client prints reaches the test late: outcomes_after(moment) are those of
    the calls that ended after that time.monotonic(), and reported_past(moment) whether every call that
    ended before it has been read. Use it in a with statement; calling_clients() makes several at once."""

    def __init__(self, server, node_id, threads, expression, once=False, timeout=60, opened=True):
        path = os.pathsep.join(filter(None, [str(HELPERS), os.environ.get("PYTHONPATH")]))
        self.proc = subprocess.Popen([sys.executable, str(HELPERS / "calling_client.py"), server.pub, server.pull,
                                      str(node_id), str(SERVER_ID), str(threads), "1" if once else "0"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0,
                                     env={**os.environ, "PYTHONPATH": path}, **OWN_GROUP)
        self.expression = expression
        self._outcomes = []
        # Each thread's outcomes and when their calls ended, in its order: the times rise.
        self._thread_ends = [[] for _ in range(threads)]
        self._thread_outcomes = [[] for _ in range(threads)]
        self._changed = threading.Condition()
        self._opened = self._ended = False
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        if opened:
            self.wait_opened(timeout)

    def wait_opened(self, timeout=60):
        """Waits until the client has mirrored the server (fails the test when its process ended first, or when it
        has not mirrored within the timeout)."""
        with self._changed:
            if not self._changed.wait_for(lambda: self._opened or self._ended, timeout):
                self.close()
                pytest.fail("the calling client did not mirror the server")
        if not self._opened:
            self.close()
            status = self.proc.returncode
            pytest.fail("the calling client did not mirror the server: " + (
                "it ended by signal %s" % signal.Signals(-status).name if status < 0 else
                "it exited with status %d" % status))

    def _read(self):
        # Buffered: a client that prints thousands of lines a second (calls refused at once) is read as fast.
        for raw in io.BufferedReader(self.proc.stdout):
            line = raw.decode().rstrip("\n")
            with self._changed:
                if line == "open":
                    self._opened = True
                elif line.startswith(("returned ", "raised ")):
                    word, seconds, ended, thread, *text = line.split(" ", 4)
                    outcome = (word, float(seconds), json.loads(text[0]) if text else None)
                    self._outcomes.append(outcome)
                    self._thread_ends[int(thread)].append(float(ended))
                    self._thread_outcomes[int(thread)].append(outcome)
                self._changed.notify_all()
        # Its standard output closed: the process has ended, which a wait for its mirror hears at once.
        with self._changed:
            self._ended = True
            self._changed.notify_all()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def start(self):
        self.proc.stdin.write((self.expression + "\n").encode())
        self.proc.stdin.flush()

    def outcomes(self):
        with self._changed:
            return list(self._outcomes)

    def outcomes_after(self, moment):
        """The outcomes read so far of the calls that ended after `moment` (a time.monotonic()), thread by
        thread."""
        with self._changed:
            return [o for ends, outcomes in zip(self._thread_ends, self._thread_outcomes)
                    for o in outcomes[bisect.bisect_right(ends, moment):]]

    def reported_past(self, moment):
        """Whether every call that ended before `moment` has been read: each thread prints its calls in
        order, and each has printed one that ended after it."""
        with self._changed:
            return all(ends and ends[-1] > moment for ends in self._thread_ends)

    def wait_for(self, count, timeout=60):
        """The outcomes once `count` calls have ended (fails the test when they have not within the timeout)."""
        with self._changed:
            assert self._changed.wait_for(lambda: len(self._outcomes) >= count, timeout), \
                "%d of %d calls ended within %g s" % (len(self._outcomes), count, timeout)
            return list(self._outcomes)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def calling_clients(server, clients, timeout=60):
    """CallingClients of (node_id, threads, expression[, once]) each, their processes started together rather than
    one after another's mirror (each start is an interpreter's import and a mirror: seconds for a score of
    them); all are killed when one does not mirror the server."""
    made = [CallingClient(server, *client, opened=False) for client in clients]
    try:
        for client in made:
            client.wait_opened(timeout)
    except BaseException:
        for client in made:
            client.close()
        raise
    return made


def answer_times_while(other, expression, probe):
    """Has the other client call expression and calls probe() until that call has ended: the probe's
    times (seconds, in order) and the other call's outcome."""
    other.call(expression)
    times = []
    while not other.finished():
        start = time.monotonic()
        probe()
        times.append(time.monotonic() - start)
    return times, other.outcome()


def check_calls_go_on_while_writes_wait(server, serial, other, rows, probe, bound=0.1):
    """With the board `serial` silenced (the server script's "silence"), the other client calls each row
    (an expression over its mirror, `store`) in turn, and each waits until it raises that its write did not
    reach the board; meanwhile probe() (a call to another element) is answered within `bound` seconds,
    every time but a few on a machine that is slow for a moment, and never near the link's time-out. The
    board answers again afterwards."""
    assert server.ask("silence", serial)
    try:
        for row in rows:
            times, outcome = answer_times_while(other, row, probe)
            assert outcome[0] == "raised" and "did not reach the board" in outcome[1], (row, outcome)
            slow = [t for t in times if t >= bound]
            assert len(times) >= 10 and len(slow) <= max(2, len(times) // 50) and max(times) < 1, \
                "%s: %d of %d answers took %s s or more, the slowest %.3f s" % (row, len(slow), len(times), bound,
                                                                               max(times))
    finally:
        server.ask("answer_again", serial)


def resident_kib(pid, field="VmRSS"):
    """The resident memory of process pid, in KiB: now (VmRSS), or at its peak (VmHWM)."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError("no %s for process %d" % (field, pid))


def check_reads_after_late_replies(server, serial, kit, measure, read, expected, given_up_text):
    """Three episodes in which a reply comes after its read gave up: the kit's link stopped while the
    read waits, then the board's answers held back for a moment (the server script's "hold_answers"
    and "answer_again"), then the link stopped again. After each, every read gives the values of its
    own requests: measure() sends requests of new values, to more than one chip so that a read that
    raises on one chip gives up the others' too, and returns those values; read() reads, and
    expected(values) is what the read must give. given_up_text starts the error of a read given up."""
    def given_up():
        with pytest.raises(RuntimeError, match=given_up_text + ": 1 of 1 replies did not come"):
            read()

    def link_stopped():
        kit.stop_reader_writer()
        measure()  # queued: it goes out when the link starts
        given_up()
        kit.start_reader_writer()

    def answers_held():
        kit.stop_reader_writer()
        measure()  # queued, so that it leaves at once when the link starts
        server.ask("hold_answers", serial)
        kit.start_reader_writer()
        given_up()  # the request reached the board; its answer waits there
        server.ask("answer_again", serial)

    for episode in (link_stopped, answers_held, link_stopped):
        episode()
        for _ in range(2):
            value = measure()
            assert read() == expected(value), "a reading of another request"
    assert read() == []


def run_python(code, timeout=30, env=None):
    """Runs a Python program (dedented) in a new interpreter: its CompletedProcess, output as text."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          timeout=timeout, env=env)


def read_line(proc, timeout=10.0):
    """The next line a process writes to its standard output (a pipe), without its line feed. Its stdout must be
    unbuffered (bufsize=0, not text): a buffered reader takes in the lines after the one it returns where they came
    in one write, and select, which looks at the pipe only, does not see them."""
    ready, _, _ = select.select([proc.stdout], [], [], timeout)
    assert ready, "no line within %s s" % timeout
    line = proc.stdout.readline()
    return (line.decode() if isinstance(line, bytes) else line).rstrip("\n")


def read_line_after_import(proc, timeout=10.0):
    """read_line past the line the module's import prints ("finished bindings")."""
    line = read_line(proc, timeout)
    while line == "finished bindings":
        line = read_line(proc, timeout)
    return line


def free_port():
    """A port that was free a moment ago, for a program that cannot report the one it bound."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def started_again(start, timeout=READY_TIMEOUT):
    """start() of a server on the endpoints that one which ended had reported. Until it binds them nothing
    holds those ports, so that a bind of port 0 or an outgoing connection of any process may be given one
    meanwhile (a connection of its clients made again to it too, which then meets itself, for a moment):
    a start that failed because an endpoint was in use is made again, until the time is up."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return start()
        except pytest.fail.Exception as failed:
            if "Address already in use" not in str(failed) or time.monotonic() > deadline:
                raise


def ready_line(process, timeout=READY_TIMEOUT):
    """The process' first line of output, or "" when none came within the timeout (an unbuffered stdout: read_line)."""
    ready, _, _ = select.select([process.stdout], [], [], timeout)
    if not ready:
        return ""
    line = process.stdout.readline()
    return (line.decode() if isinstance(line, bytes) else line).strip()


def start_server(build_dir, server_id=SERVER_ID, program="kestrum-test-server", pub="tcp://127.0.0.1:*",
                 pull="tcp://127.0.0.1:*"):
    """A server program (kestrum-test-server unless named), on ports of the system's choice unless the
    endpoints are given: (process, pub endpoint, pull endpoint)."""
    exe = build_dir / "bin" / program
    assert exe.exists(), f"{exe} is not built"
    proc = subprocess.Popen([*ENDS_WITH_STARTER, str(exe), pub, pull, str(server_id)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, **OWN_GROUP)
    errors = StartErrors(proc)
    line = ready_line(proc)
    words = line.split()
    if len(words) == 3 and words[0] == "ready":
        return proc, words[1], words[2]
    pytest.fail(f"{program} did not start: " + errors.report([line] if line else [], READY_TIMEOUT))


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


@contextlib.contextmanager
def running_server(build_dir, program="kestrum-test-server", timeout=10):
    """start_server's (process, pub, pull) for a fixture; afterwards a server the test left running
    is terminated and must exit 0. A test that failed leaves no server behind either."""
    proc, pub, pull = start_server(build_dir, SERVER_ID, program)
    try:
        yield proc, pub, pull
    except BaseException:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        raise
    if proc.poll() is None:
        proc.terminate()
        assert proc.wait(timeout=timeout) == 0


def mirror(pub, pull, client_id, name):
    """This process as node client_id paired with the server's PUB and PULL endpoints, and the
    server's store mirrored as ostrel.<name>, which it returns."""
    import ostrel
    ostrel.setup_local_node(pull, pub, client_id)
    ostrel.open_remote_node(SERVER_ID, name)
    return getattr(ostrel, name)


def leave_the_fixed_ports(client_id):
    """This process's node, a client of the visualiser's fixed ports, goes: connecting again by itself, it would join
    the hub a later test starts there, which would take it for a second process under its id. A node on endpoints
    that nothing binds takes its place."""
    import tempfile
    import ostrel
    folder = tempfile.mkdtemp(prefix="ostrel-nowhere-")
    ostrel.setup_local_node("ipc://%s/pull" % folder, "ipc://%s/pub" % folder, client_id)


@contextlib.contextmanager
def mirrored(server, client_id, name):
    """mirror() of a running_server for a fixture, closed afterwards unless the test closed it."""
    import ostrel
    _, pub, pull = server
    yield mirror(pub, pull, client_id, name)
    if hasattr(ostrel, name):
        ostrel.close_remote_node(name)


def mirrored_servers(make, name, client_id):
    """The body of a board-server fixture: yields start(*devices), which starts a server with
    make(*devices) and returns it with this process's mirror of it (ostrel.<name>); afterwards the
    mirror and every server started are closed."""
    import ostrel
    started = []

    def start(*devices):
        started.append(make(*devices))
        server = started[-1]
        return server, mirror(server.pub, server.pull, client_id, name)

    try:
        yield start
    finally:
        if hasattr(ostrel, name):
            ostrel.close_remote_node(name)
        for server in started:
            server.close()


class ScriptServer:
    """A device server script run in its own process (camera_server.py, a family's kit server):

        python SCRIPT NODE_ID PUB PULL STREAM DEVICE...

    It prints "ready <pub> <pull> [<stream>]" and answers each JSON command line with a line "answer <JSON>";
    what else it prints (after the ready line) is kept in `printed`."""

    def __init__(self, script, name, devices, pub="tcp://127.0.0.1:*", pull="tcp://127.0.0.1:*", timeout=20):
        self.name, self.timeout = name, timeout
        self.stream = "tcp://127.0.0.1:%d" % free_port()
        self.printed = []
        # A family's script, in its own test directory, imports the shared helpers of this one.
        path = os.pathsep.join(filter(None, [str(HELPERS), os.environ.get("PYTHONPATH")]))
        # Unbuffered, read as Lines: a line read must not take the next one out of select's sight.
        self.proc = subprocess.Popen([sys.executable, str(script), str(SERVER_ID), pub, pull, self.stream, *devices],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0,
                                     env={**os.environ, "PYTHONPATH": path})
        self._errors = StartErrors(self.proc)
        self._lines = Lines(self.proc.stdout)
        before = []
        line = self._line()
        while line and not line.startswith("ready "):  # what the import prints
            before.append(line)
            line = self._line()
        if not line.startswith("ready "):
            pytest.fail("the %s did not start: %s" % (name, self._errors.report(before, self.timeout)))
        # A server with a stream reports where it bound it (another port if the one chosen was taken).
        _, self.pub, self.pull, *stream = line.split()
        if stream:
            self.stream = stream[0]

    def _line(self):
        return self._lines.line(self.timeout)

    def ask(self, command, serial, *arguments):
        self.proc.stdin.write((json.dumps([command, serial, *arguments]) + "\n").encode())
        self.proc.stdin.flush()
        while True:
            line = self._line()
            assert line, "the %s did not answer %s" % (self.name, command)
            # A board's progress piece (no line feed of its own) may come before the answer on its line;
            # the answer itself may hold the word (a log), so the first place after such pieces counts.
            at = line.find("answer ")
            while at != -1:
                printed = line[:at]
                if not printed or printed.endswith("%"):
                    if printed:
                        self.printed.append(printed)
                    return json.loads(line[at + len("answer "):])
                at = line.find("answer ", at + 1)
            self.printed.append(line)

    def close(self):
        """Closes its standard input; it must exit 0."""
        self.proc.stdin.close()
        try:
            assert self.proc.wait(timeout=self.timeout) == 0
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            self._errors.close()


class OneDeviceServer(ScriptServer):
    """A device server script holding one emulated device; every command names that device."""

    def __init__(self, script, name, serial, timeout=60):
        super().__init__(script, name, [serial], timeout=timeout)
        self.serial = serial

    def ask(self, command, *arguments):
        return super().ask(command, self.serial, *arguments)

    def chip(self, method, *arguments):
        """A method of the device's emulated chip (the kit servers' "chip" command)."""
        return self.ask("chip", method, *arguments)
