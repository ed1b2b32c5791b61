"""How a program with a node ends: the work that Python finishes at the end (thread pools, an event
loop's default executor, threads of the program's own, exit handlers in any order) is answered,
daemon threads still in calls neither hang nor crash the exit, exit handlers of other libraries that
wait for threads calling proxies, a harness that runs the exit handlers and goes on, and
destructors that call proxies as the interpreter finalizes: the node closes after all of them.
Against kestrum-test-server in its own process, as test_remote.py."""
import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

from servers import SERVER_ID, mirror, read_line, run_python, running_server

# Its tests take a minute or more, mostly waiting: under pytest-xdist the file starts before the others.
pytestmark = pytest.mark.long

CLIENT_ID = 7


@pytest.fixture
def server(build_dir):
    with running_server(build_dir, timeout=5) as server:
        yield server


def widget_count(pub, pull):
    """The count of the server's widget, as this process reads it through a mirror of its own."""
    import ostrel
    try:
        return mirror(pub, pull, CLIENT_ID, "srv").widget.count
    finally:
        ostrel.close_remote_node("srv")


def without_unbuffered():
    """The environment without PYTHONUNBUFFERED: the exits are tried with a buffered sys.stderr."""
    return {key: value for key, value in os.environ.items() if key != "PYTHONUNBUFFERED"}


EXIT_WHILE_THREADS_WAIT = """
    import sys, threading
    sys.path.insert(0, {path!r})
    import ostrel
    import ostrel_fixtures
    ostrel.setup_local_node({pull!r}, {pub!r}, {node})
    ostrel.open_remote_node({server}, "srv")
    def calling():
        while True:
            ostrel.srv.widget.add(1, 2)
    def writing():
        while True:
            ostrel.srv.widget.count = ostrel.srv.widget.count
    threading.Thread(target=ostrel.srv.registry.pause, args=(300,), daemon=True).start()
    for _ in range(6):
        threading.Thread(target=calling, daemon=True).start()
    for _ in range(2):
        threading.Thread(target=writing, daemon=True).start()
    ostrel.srv.registry.add_many("w{node}_", 50)
    print("done")
"""


def test_interpreter_exit_closes_the_node_without_hanging(server, build_dir):
    _, pub, pull = server
    # A content update arrives while the interpreter is on its way out, and daemon threads
    # are inside slow calls: each has to take the interpreter lock back once the node has
    # closed, and one that comes too late must not end the process with an abort. The race
    # is narrow: the program runs many times. A thread whose call the exit cut short goes
    # no further: had it raised, its traceback would be printed while the interpreter
    # finalizes, and with a buffered sys.stderr (as without PYTHONUNBUFFERED) CPython
    # aborts where it finds a daemon thread holding that stream's lock.
    env = without_unbuffered()
    results = [run_python(EXIT_WHILE_THREADS_WAIT.format(path=str(build_dir / "python"), pull=pull, pub=pub,
                                                         node=node, server=SERVER_ID), timeout=120, env=env)
               for node in range(CLIENT_ID + 100, CLIENT_ID + 124)]
    failed = [(r.returncode, r.stderr[-300:]) for r in results if r.returncode != 0 or "Traceback" in r.stderr]
    assert failed == [], "%d of %d runs failed: %s" % (len(failed), len(results), failed[:3])
    assert all(r.stdout.splitlines() == ["finished bindings", "done"] for r in results)


# Exit handlers of the program's own, one registered before the import (as a framework imported first registers its
# clean-up: Python runs it after the module's own) and one after, while daemon threads call: both reach the server,
# which the late one's write shows once the program has ended.
EXIT_HANDLERS_BEFORE_AND_AFTER_THE_IMPORT = """
    import atexit, sys, threading
    sys.path.insert(0, {path!r})
    def late():
        print("late:", ostrel.srv.widget.add(1, 2), flush=True)
        ostrel.srv.widget.count = 7
    atexit.register(late)
    import ostrel
    import ostrel_fixtures
    ostrel.setup_local_node({pull!r}, {pub!r}, {node})
    ostrel.open_remote_node({server}, "srv")
    atexit.register(lambda: print("early:", ostrel.srv.widget.add(2, 2), flush=True))
    def calling():
        while True:
            ostrel.srv.widget.add(1, 2)
    for _ in range(4):
        threading.Thread(target=calling, daemon=True).start()
    print(ostrel.srv.widget.add(40, 2), flush=True)
"""


def test_exit_handlers_registered_before_and_after_the_import_reach_the_server(server, build_dir):
    _, pub, pull = server
    env = without_unbuffered()
    result = run_python(EXIT_HANDLERS_BEFORE_AND_AFTER_THE_IMPORT.format(
        path=str(build_dir / "python"), pull=pull, pub=pub, node=CLIENT_ID + 130, server=SERVER_ID),
        timeout=60, env=env)
    assert (result.returncode, "Traceback" in result.stderr) == (0, False), result.stderr[-600:]
    # The late handler's call raised the closed node's ConnectionLostError before (1 of 1 run).
    assert result.stdout.splitlines() == ["finished bindings", "42", "early: 4", "late: 3"]
    assert widget_count(pub, pull) == 7


# The program's own waits for its calls are its own, whatever the SDK makes of threads that are left when the
# main thread ends: the results of a thread pool that the main thread waits for, in a with block; then a thread
# of its own that goes on calling once the main thread has returned (the program has not ended: Python waits for
# it). Each call outlasts several of the looks that ending calls nobody waits for any more.
CALLS_THE_PROGRAM_WAITS_FOR = """
    import concurrent.futures, sys, threading
    sys.path.insert(0, {path!r})
    import ostrel
    import ostrel_fixtures
    ostrel.setup_local_node({pull!r}, {pub!r}, {node})
    ostrel.open_remote_node({server}, "srv")
    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        print("pool", list(pool.map(ostrel.srv.registry.pause, [700, 701, 702])), flush=True)

    def going_on():
        for milliseconds in (703, 704, 705):
            print("own", ostrel.srv.registry.pause(milliseconds), flush=True)

    threading.Thread(target=going_on).start()
    print("returned", flush=True)
"""


def test_calls_that_the_program_waits_for_are_answered_around_the_main_threads_end(server, build_dir):
    _, pub, pull = server
    result = run_python(CALLS_THE_PROGRAM_WAITS_FOR.format(path=str(build_dir / "python"), pull=pull, pub=pub,
                                                           node=CLIENT_ID + 140, server=SERVER_ID), timeout=60)
    assert (result.returncode, result.stderr) == (0, ""), result.stderr[-600:]
    assert result.stdout.splitlines() == ["finished bindings", "pool [700, 701, 702]", "returned", "own 703",
                                          "own 704", "own 705"]



# Work that a program queues and leaves to Python to finish: the calls it submitted to a thread pool, or that its
# event loop runs in its default executor, with the main thread (or the coroutine) returned without waiting for
# them; or a thread of its own that goes on calling after the main thread ended by an error of the program's (not
# Ctrl-C). Python runs every one before the program ends (threading joins the pool's workers, which take what is
# queued first, and the threads not made daemons; asyncio.run waits for its default executor), and with a healthy
# server, however long its calls take (they follow each other on the server: 1.5 s, 1.2 s, then 0.3 s each), every
# one is answered by value, as it is without a node, and so are the program's own exit handlers, whenever they were
# registered.
# The head of the programs below: the node, the mirror "srv", and call(milliseconds), which prints its answer.
CALLING_PROGRAM = """
    import asyncio, atexit, concurrent.futures, sys, threading
    sys.path.insert(0, {path!r})
    how = {how!r}
    def handler_before_the_import():
        call(1306)
    if how == "pool, then an exit handler registered before the import":
        atexit.register(handler_before_the_import)
    import ostrel
    import ostrel_fixtures
    ostrel.setup_local_node({pull!r}, {pub!r}, {node})
    ostrel.open_remote_node({server}, "srv")
    printing = threading.Lock()

    def call(milliseconds):
        try:
            outcome = ostrel.srv.registry.pause(milliseconds)
        except BaseException as error:
            outcome = type(error).__name__
        with printing:
            print("answer", milliseconds, outcome, flush=True)
"""

CALLS = [1500, 1200, 300, 301, 302, 303]

QUEUED_WORK_LEFT_TO_PYTHON = CALLING_PROGRAM + """
    calls = [1500, 1200, 300, 301, 302, 303]
    if how == "pool, then an exit handler of the program's own":
        # Registered after the import.
        atexit.register(call, 1306)
    if how.startswith("pool") and how != "pool shut down without waiting":
        pool = concurrent.futures.ThreadPoolExecutor(2)
        for milliseconds in calls:
            pool.submit(call, milliseconds)
    elif how == "pool shut down without waiting":
        pool = concurrent.futures.ThreadPoolExecutor(2)
        for milliseconds in calls:
            pool.submit(call, milliseconds)
        pool.shutdown(wait=False)
    elif how == "thread of its own after the main thread raised":
        threading.Thread(target=lambda: [call(milliseconds) for milliseconds in calls]).start()
        raise ValueError("the program's own error")
    else:
        async def main():
            loop = asyncio.get_running_loop()
            loop.set_default_executor(concurrent.futures.ThreadPoolExecutor(2))
            for milliseconds in calls:
                loop.run_in_executor(None, call, milliseconds)

        asyncio.run(main())
    print("returned", flush=True)
"""


@pytest.mark.parametrize("how", ["pool", "pool shut down without waiting",
                                 "pool, then an exit handler of the program's own",
                                 "pool, then an exit handler registered before the import",
                                 "default executor of asyncio.run", "thread of its own after the main thread raised"])
def test_calls_queued_for_python_to_finish_at_the_programs_end_are_answered(server, build_dir, how):
    _, pub, pull = server
    result = run_python(QUEUED_WORK_LEFT_TO_PYTHON.format(path=str(build_dir / "python"), pull=pull, pub=pub,
                                                          node=CLIENT_ID + 150, server=SERVER_ID, how=how),
                        timeout=60)
    assert result.returncode == (1 if "raised" in how else 0), result.stderr[-600:]
    # Python 3.8's asyncio.run leaves its default executor's futures to complete into the closed loop, and
    # concurrent.futures prints what that raises, with or without the SDK.
    python_own = "asyncio" in how and sys.version_info < (3, 9)
    assert "Traceback" not in result.stderr or "raised" in how or python_own, result.stderr[-600:]
    answers = sorted(line for line in result.stdout.splitlines() if line.startswith("answer "))
    # The node closed a second after the end before: ConnectionLostError, NodeExited and CancelledError.
    called = CALLS + ([1306] if "exit handler" in how else [])
    assert answers == sorted("answer %d %d" % (m, m) for m in called), result.stdout


# Two loops in turn leave calls to their default executors (a 2 s call, then four of 0.3 s): each loop's end waits
# for them, as asyncio.run does, and every one is answered, on every Python (3.8's asyncio.run does not wait, and the
# main thread's next call, served after the first loop's, waits for it).
TWO_LOOPS = CALLING_PROGRAM + """
    async def main(calls):
        loop = asyncio.get_running_loop()
        loop.set_default_executor(concurrent.futures.ThreadPoolExecutor(2))
        for milliseconds in calls:
            loop.run_in_executor(None, call, milliseconds)

    asyncio.run(main([2000]))
    ostrel.srv.registry.pause(1)
    asyncio.run(main(range(300, 304)))
    print("returned", flush=True)
"""


def test_the_calls_that_two_loops_left_to_their_default_executors_are_all_answered(server, build_dir):
    _, pub, pull = server
    result = run_python(TWO_LOOPS.format(path=str(build_dir / "python"), pull=pull, pub=pub, node=CLIENT_ID + 160,
                                         server=SERVER_ID, how="two loops"), timeout=60)
    assert result.returncode == 0, result.stderr[-600:]
    answers = sorted(line for line in result.stdout.splitlines() if line.startswith("answer "))
    # The first loop's call was given up before, with CancelledError (and answered on Python 3.8).
    assert answers == ["answer 2000 2000"] + ["answer %d %d" % (m, m) for m in range(300, 304)], result.stdout


# The program's own exit handler makes a 1.5 s call on the main thread, while a daemon thread of the program's polls
# the same server (quick calls one after another, which the server answers after the handler's): the handler's call
# is answered, and so are the daemon's until the very end.
EXIT_HANDLER_CALL_BESIDE_A_POLLING_DAEMON = """
    import atexit, sys, threading
    sys.path.insert(0, {path!r})
    import ostrel
    import ostrel_fixtures
    ostrel.setup_local_node({pull!r}, {pub!r}, {node})
    ostrel.open_remote_node({server}, "srv")

    def handler():
        try:
            outcome = ostrel.srv.registry.pause(1500)
        except BaseException as error:
            outcome = type(error).__name__
        print("handler", outcome, flush=True)

    def polling():
        n = 0
        while True:
            assert ostrel.srv.widget.add(n, 1) == n + 1
            n += 1

    atexit.register(handler)
    threading.Thread(target=polling, daemon=True).start()
    print("returned", flush=True)
"""


def test_an_exit_handlers_call_on_the_main_thread_is_answered_beside_a_polling_daemon(server, build_dir):
    _, pub, pull = server
    result = run_python(EXIT_HANDLER_CALL_BESIDE_A_POLLING_DAEMON.format(
        path=str(build_dir / "python"), pull=pull, pub=pub, node=CLIENT_ID + 161, server=SERVER_ID), timeout=60)
    assert result.returncode == 0 and "Traceback" not in result.stderr, result.stderr[-600:]
    # The daemon's wait closed the node under the handler's call before (ConnectionLostError, 3 of 3 runs).
    assert result.stdout.splitlines()[-2:] == ["returned", "handler 1500"], result.stdout


def exited_cleanly(result):
    return result.returncode == 0 and "Traceback" not in result.stderr and "Exception in" not in result.stderr


def run_often(programs, timeout=60):
    """Runs the programs two at a time; stops at the first run that hangs, fails or prints a
    traceback. The results so far, and that run's outcome (None when all exited cleanly)."""
    env = without_unbuffered()
    results = []
    for first in range(0, len(programs), 2):
        outcomes = [None, None]

        def run(slot, code):
            try:
                outcomes[slot] = run_python(code, timeout=timeout, env=env)
            except subprocess.TimeoutExpired:
                outcomes[slot] = "no exit within %s s" % timeout

        runners = [threading.Thread(target=run, args=(slot, code))
                   for slot, code in enumerate(programs[first:first + 2])]
        for runner in runners:
            runner.start()
        for runner in runners:
            runner.join()
        for outcome in outcomes[:len(runners)]:
            if isinstance(outcome, str):
                return results, outcome
            if not exited_cleanly(outcome):
                return results, "exit %d: %s" % (outcome.returncode, outcome.stderr[-600:])
            results.append(outcome)
    return results, None


# An exit handler of another library's, registered before the import and so run after the module's own, stops and
# waits for daemon threads that call proxies around a lock: it joins them, or takes their lock. The node stays for
# every thread until the exit handlers have run: each thread's last call is answered, and it ends by the stop. A daemon
# that nobody stops goes on calling to the very end, ignoring what errors: the exit closes the node under it, and
# neither hangs nor aborts.
EXIT_HANDLER_WAITS_FOR_CALLING_THREADS = """
    import atexit, sys, threading
    sys.path.insert(0, {path!r})
    stop = threading.Event()
    lock = threading.Lock()
    threads = []
    ended = []
    def clean_up():
        stop.set()
        {clean_up}
        print("ended:", sorted(ended), flush=True)
    atexit.register(clean_up)
    import ostrel
    import ostrel_fixtures
    ostrel.setup_local_node({pull!r}, {pub!r}, {node})
    ostrel.open_remote_node({server}, "srv")
    calling = threading.Barrier(4)
    def looping(number, use):
        def run():
            with lock:
                last = use()
            calling.wait()
            while not stop.is_set():
                with lock:
                    last = use()
            ended.append("%d %r" % (number, last))
        return run
    def ignoring_errors():  # nobody stops it
        while True:
            try:
                ostrel.srv.widget.add(1, 2)
            except Exception:
                pass
    sensor = ostrel.srv.widget.get_sensor()
    def write():
        ostrel.srv.widget.count = 3
        return ostrel.srv.widget.count
    uses = [lambda: ostrel.srv.widget.add(1, 2), write, lambda: sensor.get_taps().get()]
    for number, use in enumerate(uses):
        threads.append(threading.Thread(target=looping(number, use), daemon=True))
        threads[-1].start()
    threading.Thread(target=ignoring_errors, daemon=True).start()
    calling.wait()
    print(ostrel.srv.widget.add(40, 2), flush=True)
"""

WAITS = {
    "joins": "for thread in threads:\n            thread.join()",
    "locks": "with lock:\n            pass\n        for thread in threads:\n            thread.join()",
}


@pytest.mark.parametrize("wait", sorted(WAITS))
def test_an_exit_handler_that_waits_for_threads_calling_proxies_does_not_hang_the_exit(server, build_dir, wait):
    _, pub, pull = server
    # Without PYTHONUNBUFFERED: a daemon thread that printed while the interpreter finalizes
    # could abort the exit. The races are narrow: the program runs many times.
    first = CLIENT_ID + (200 if wait == "joins" else 250)
    programs = [EXIT_HANDLER_WAITS_FOR_CALLING_THREADS.format(
        path=str(build_dir / "python"), pull=pull, pub=pub, node=node, server=SERVER_ID, clean_up=WAITS[wait])
        for node in range(first, first + 24)]
    results, failure = run_often(programs)
    assert failure is None, "run %d of %d: %s" % (len(results) + 1, len(programs), failure)
    for result in results:
        lines = result.stdout.splitlines()
        # Each thread's last call was answered before it saw the stop (NodeExited ended them before).
        assert lines[:2] == ["finished bindings", "42"] and len(lines) == 3, lines
        assert lines[2] == "ended: %r" % ["0 3", "1 3", "2 [0.5, 0.25]"], lines


# An exit handler registered before the import joins a daemon thread that is in a long call: with its server
# answering, the call is answered (as Python waits out a thread's long sleep there); with its server stopped, the call
# ends as the connection is lost, at the heartbeat's time-out.
EXIT_HANDLER_JOINS_A_THREAD_IN_A_LONG_CALL = """
    import atexit, sys, threading
    sys.path.insert(0, {path!r})
    threads = []
    def clean_up():
        print("joining", flush=True)
        for thread in threads:
            thread.join()
    atexit.register(clean_up)
    import ostrel
    import ostrel_fixtures
    ostrel.setup_local_node({pull!r}, {pub!r}, {node})
    ostrel.open_remote_node({server}, "srv")
    def long_call():
        try:
            outcome = ostrel.srv.registry.pause_announced("busy", {milliseconds})
        except Exception as error:
            outcome = "%s: %s" % (type(error).__name__, error)
        print("joined", outcome, flush=True)
    threads.append(threading.Thread(target=long_call, daemon=True))
    threads[0].start()
    sys.stdin.readline()
"""


@pytest.mark.parametrize("server_state", ["answering", "stopped"])
def test_an_exit_handler_that_joins_a_thread_in_a_long_call_waits_while_its_server_answers(build_dir, server_state):
    milliseconds = 3000 if server_state == "answering" else 60000
    with running_server(build_dir) as (proc, pub, pull):
        program = subprocess.Popen(
            [sys.executable, "-c", textwrap.dedent(EXIT_HANDLER_JOINS_A_THREAD_IN_A_LONG_CALL.format(
                path=str(build_dir / "python"), pull=pull, pub=pub, node=CLIENT_ID + 300, server=SERVER_ID,
                milliseconds=milliseconds))],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0, env=without_unbuffered())
        try:
            assert read_line(proc, timeout=30) == "busy"  # the call is under way on the server
            program.stdin.write(b"exit\n")
            program.stdin.flush()
            assert read_line(program, timeout=30) == "finished bindings"
            assert read_line(program, timeout=30) == "joining"
            if server_state == "stopped":
                proc.send_signal(signal.SIGSTOP)
            stopped = time.monotonic()
            out, err = (text.decode() for text in program.communicate(timeout=40))
            took = time.monotonic() - stopped
        finally:
            program.kill()
            proc.kill()
            proc.wait()
    assert program.returncode == 0, err[-600:]
    # The client's log says why its call failed, and nothing else comes.
    said = [line for line in err.splitlines() if "sent nothing for the heartbeat time-out" not in line]
    assert said == [], err[-600:]
    if server_state == "answering":
        # The exit closed the node under the wait before: ConnectionLostError, the call unanswered.
        assert out.splitlines() == ["joined %d" % milliseconds]
    else:
        assert out.splitlines() == ["joined ConnectionLostError: The connection to the server node was lost"]
        assert took < 15, "the exit took %.1f s once the server stopped" % took


# A harness that runs the exit handlers itself, then goes on: the node stays, and the calls of every thread are
# answered; a node set up again replaces it as always, and is closed at the real exit after the handlers registered
# meanwhile, which reach the server.
HARNESS_RUNS_THE_EXIT_HANDLERS = """
    import atexit, sys, threading
    sys.path.insert(0, {path!r})
    import ostrel
    import ostrel_fixtures
    stop = threading.Event()
    def looping():
        while not stop.is_set():
            ostrel.srv.widget.add(1, 2)
    def on_a_thread(call):
        outcome = []
        def run():
            try:
                outcome.append(call())
            except BaseException as error:
                outcome.append("%s: %s" % (type(error).__name__, error))
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
        return outcome[0]
    for round in range(3):
        ostrel.setup_local_node({pull!r}, {pub!r}, {node} + round)
        ostrel.open_remote_node({server}, "srv")
        widget = ostrel.srv.widget
        print(widget.add(40, round), on_a_thread(lambda: widget.add(1, round)), flush=True)
        stop.clear()
        threads = [threading.Thread(target=looping, daemon=True) for _ in range(3)]
        for thread in threads:
            thread.start()
        atexit._run_exitfuncs()
        print(widget.add(1, 2), "|", on_a_thread(lambda: widget.add(2, 2)), flush=True)
        stop.set()
        for thread in threads:
            thread.join()
        ostrel.close_remote_node("srv")
    atexit.register(lambda: print("at the exit", ostrel.srv.widget.add(1, 1), flush=True))
    ostrel.setup_local_node({pull!r}, {pub!r}, {node} + 3)
    ostrel.open_remote_node({server}, "srv")
    for _ in range(3):
        threading.Thread(target=looping, daemon=True).start()
    stop.clear()
    print(ostrel.srv.widget.add(1, 1), flush=True)
"""


def test_a_harness_that_runs_the_exit_handlers_itself_goes_on_with_its_node(server, build_dir):
    _, pub, pull = server
    programs = [HARNESS_RUNS_THE_EXIT_HANDLERS.format(path=str(build_dir / "python"), pull=pull, pub=pub, node=node,
                                                      server=SERVER_ID)
                for node in range(CLIENT_ID + 400, CLIENT_ID + 440, 4)]
    results, failure = run_often(programs)
    assert failure is None, "run %d of %d: %s" % (len(results) + 1, len(programs), failure)
    for result in results:
        # The exit handlers closed the node before: the calls after them raised.
        assert result.stdout.splitlines() == (
            ["finished bindings"] +
            [line for round in range(3) for line in ("%d %d" % (40 + round, 1 + round), "3 | 4")] +
            ["2", "at the exit 2"]), result.stdout


# A wrapper that lets go of what it holds in __del__, kept in a module variable: it goes as the
# interpreter finalizes, after the exit handlers, on the thread that finalizes. The node is there still: its call
# is answered, and its write reaches the server, before the program ends.
DESTRUCTOR_AT_THE_END_CALLS_A_PROXY = """
    import sys
    sys.path.insert(0, {path!r})
    import ostrel
    import ostrel_fixtures
    ostrel.setup_local_node({pull!r}, {pub!r}, {node})
    ostrel.open_remote_node({server}, "srv")
    class Holder:
        def __init__(self, widget):
            self.widget = widget
        def __del__(self):
            {use}
            self.widget.count = 9
            print("used", flush=True)
    holder = Holder(ostrel.srv.widget)
    print(holder.widget.add(40, 2), flush=True)
"""

USES_AT_THE_END = {
    "call": "self.widget.add(1, 2)",
    "read": "self.widget.count",
    "write": "self.widget.count = 1",
    "call through a hop": "self.widget.get_sensor().get_taps().get()",
}


@pytest.mark.parametrize("use", sorted(USES_AT_THE_END))
def test_a_destructor_that_calls_a_proxy_as_the_interpreter_ends_reaches_the_server(server, build_dir, use):
    _, pub, pull = server
    code = DESTRUCTOR_AT_THE_END_CALLS_A_PROXY.format(path=str(build_dir / "python"), pull=pull, pub=pub,
                                                      node=CLIENT_ID + 460 + sorted(USES_AT_THE_END).index(use),
                                                      server=SERVER_ID, use=USES_AT_THE_END[use])
    result = run_python(code, timeout=60)
    # The closed node's error, printed as ignored in __del__, before.
    assert (result.returncode, result.stdout.splitlines()) == (0, ["finished bindings", "42", "used"]), \
        result.stderr[-600:]
    assert "Exception ignored" not in result.stderr and "Fatal" not in result.stderr, result.stderr[-600:]
    assert widget_count(pub, pull) == 9


# The same with the device server and its client in one process, as the Quick start has them: the
# wrapper closes its board through the controller's proxy, and says what the controller holds then.
BOARD_CLOSED_IN_A_DESTRUCTOR_AT_THE_END = """
    import sys
    sys.path.insert(0, {path!r})
    import ostrel
    emulated = ostrel._emulation.plug_fx3_board(0x04B4, 0x5BC2, "KIT-1", 4)
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1)
    ostrel.setup_local_node(node.receiver_endpoint(), node.sender_endpoint(), 2)
    ostrel.open_remote_node(1, "server")
    class Kit:
        def __init__(self, controller, name):
            self.controller, self.name = controller, name
            (info,) = controller.get_unopened_devices()
            controller.open_device(info, name)
        def __del__(self):
            {use}
            print("used", [device.name for device in self.controller.get_opened_devices()], flush=True)
    kit = Kit(ostrel.server.DeviceController, "kit")
    print([device.name for device in kit.controller.get_opened_devices()], flush=True)
"""


@pytest.mark.parametrize("use, left", [("self.controller.close_device(self.name)", []), ("pass", ["kit"])])
def test_a_destructor_that_closes_its_board_as_the_interpreter_ends_closes_it(build_dir, use, left):
    result = run_python(BOARD_CLOSED_IN_A_DESTRUCTOR_AT_THE_END.format(path=str(build_dir / "python"), use=use),
                        timeout=60)
    assert (result.returncode, result.stdout.splitlines()) == (0, ["finished bindings", "['kit']",
                                                                   "used %r" % left]), result.stderr[-600:]
    assert "Exception ignored" not in result.stderr and "Fatal" not in result.stderr, result.stderr[-600:]
