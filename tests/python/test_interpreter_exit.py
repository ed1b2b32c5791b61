"""How a program with a node ends: the interpreter's exit closes the node while threads wait in
proxy calls, exit handlers of other libraries that wait for those threads or call proxies
themselves, a harness that runs the exit handlers and goes on, and destructors that call proxies
as the interpreter finalizes. Against kestrum-test-server in its own process, as test_remote.py."""
import os
import subprocess
import sys
import textwrap
import threading

import pytest

from servers import SERVER_ID, read_line, run_python, running_server

# Its tests take a minute or more, mostly waiting: under pytest-xdist the file starts before the others.
pytestmark = pytest.mark.long

CLIENT_ID = 7


@pytest.fixture
def server(build_dir):
    with running_server(build_dir, timeout=5) as server:
        yield server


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


EXIT_HANDLER_CALLS_AFTER_THE_NODE = """
    import atexit, sys, threading
    sys.path.insert(0, {path!r})
    def late():
        # Runs after the node's own exit hook (handlers run in reverse order).
        try:
            ostrel.srv.widget.add(1, 2)
        except ostrel.ConnectionLostError as error:
            print("late:", error, flush=True)
    atexit.register(late)
    import ostrel
    import ostrel_fixtures
    ostrel.setup_local_node({pull!r}, {pub!r}, {node})
    ostrel.open_remote_node({server}, "srv")
    def calling():
        while True:
            ostrel.srv.widget.add(1, 2)
    for _ in range(4):
        threading.Thread(target=calling, daemon=True).start()
    print(ostrel.srv.widget.add(40, 2), flush=True)
"""


def test_an_exit_handler_that_runs_after_the_node_closed_gets_an_error_from_a_proxy(server, build_dir):
    _, pub, pull = server
    # Only the other threads' calls wait for the process to end: the exiting thread's
    # own handlers go on, and a proxy call there raises as that of a node that went.
    env = without_unbuffered()
    result = run_python(EXIT_HANDLER_CALLS_AFTER_THE_NODE.format(path=str(build_dir / "python"), pull=pull, pub=pub,
                                                                 node=CLIENT_ID + 130, server=SERVER_ID),
                        timeout=60, env=env)
    assert (result.returncode, "Traceback" in result.stderr) == (0, False), result.stderr[-600:]
    assert result.stdout.splitlines() == [
        "finished bindings", "42", "late: Cannot send to a remote object: the node it sends through is closed"]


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
# queued first, and the threads not made daemons; asyncio.run waits for its default executor), and on a server that
# answers each call within a second (two at a time, 0.3 s each) is answered, as it is without a node: a healthy
# server's calls are not cut for the program's end, nor is the node closed under the program's own exit handler that
# runs after them.
# The head of the programs below: the node, the mirror "srv", and call(milliseconds), which prints its answer.
CALLING_PROGRAM = """
    import asyncio, atexit, concurrent.futures, sys, threading
    sys.path.insert(0, {path!r})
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

QUEUED_WORK_LEFT_TO_PYTHON = CALLING_PROGRAM + """
    how = {how!r}
    if how == "pool, then an exit handler of the program's own":
        # Registered after the import: it runs before the SDK's own exit hook, with the node there.
        atexit.register(call, 306)
    if how in ("pool", "pool, then an exit handler of the program's own"):
        pool = concurrent.futures.ThreadPoolExecutor(2)
        for milliseconds in range(300, 306):
            pool.submit(call, milliseconds)
    elif how == "pool shut down without waiting":
        pool = concurrent.futures.ThreadPoolExecutor(2)
        for milliseconds in range(300, 306):
            pool.submit(call, milliseconds)
        pool.shutdown(wait=False)
    elif how == "thread of its own after the main thread raised":
        threading.Thread(target=lambda: [call(milliseconds) for milliseconds in range(300, 306)]).start()
        raise ValueError("the program's own error")
    else:
        async def main():
            loop = asyncio.get_running_loop()
            loop.set_default_executor(concurrent.futures.ThreadPoolExecutor(2))
            for milliseconds in range(300, 306):
                loop.run_in_executor(None, call, milliseconds)

        asyncio.run(main())
    print("returned", flush=True)
"""


@pytest.mark.parametrize("how", ["pool", "pool shut down without waiting",
                                 "pool, then an exit handler of the program's own", "default executor of asyncio.run",
                                 "thread of its own after the main thread raised"])
def test_calls_queued_for_python_to_finish_at_the_programs_end_are_answered(server, build_dir, how):
    _, pub, pull = server
    result = run_python(QUEUED_WORK_LEFT_TO_PYTHON.format(path=str(build_dir / "python"), pull=pull, pub=pub,
                                                          node=CLIENT_ID + 150, server=SERVER_ID, how=how),
                        timeout=60)
    assert result.returncode == (1 if "raised" in how else 0), result.stderr[-600:]
    answers = sorted(line for line in result.stdout.splitlines() if line.startswith("answer "))
    last = 307 if "exit handler" in how else 306
    assert answers == ["answer %d %d" % (m, m) for m in range(300, last)], result.stdout



# A first asyncio.run leaves a 2 s call to its default executor: its shutdown gives that call up after a second, as
# designed. Once the server has served it, the program runs a second loop whose executor calls (0.3 s each, a
# healthy server's, two at a time) are left to that loop's shutdown too: Python answers every one, and so must the
# SDK; the first loop's giving up is over.
SECOND_LOOP_AFTER_A_CUT = CALLING_PROGRAM + """
    async def main(calls):
        loop = asyncio.get_running_loop()
        loop.set_default_executor(concurrent.futures.ThreadPoolExecutor(2))
        for milliseconds in calls:
            loop.run_in_executor(None, call, milliseconds)

    asyncio.run(main([2000]))
    # On the main thread, which waits as long as it takes: the server still serves the call given up.
    ostrel.srv.registry.pause(1)
    asyncio.run(main(range(300, 304)))
    print("returned", flush=True)
"""


def test_a_second_loop_after_one_whose_calls_were_given_up_has_its_calls_answered(server, build_dir):
    _, pub, pull = server
    result = run_python(SECOND_LOOP_AFTER_A_CUT.format(path=str(build_dir / "python"), pull=pull, pub=pub,
                                                       node=CLIENT_ID + 160, server=SERVER_ID), timeout=60)
    assert result.returncode == 0, result.stderr[-600:]
    answers = sorted(line for line in result.stdout.splitlines() if line.startswith("answer "))
    # The second loop's threads are another loop's: its calls were refused at once before (3 of 3 runs).
    assert answers == ["answer 2000 CancelledError"] + ["answer %d %d" % (m, m) for m in range(300, 304)], \
        result.stdout


# The program's own exit handler (registered after the import: it runs before the SDK's exit hook) makes a 1.5 s
# call on the main thread, while a daemon thread of the program's polls the same server (quick calls one after
# another, which the server answers after the handler's). Python answers the handler's call, and the SDK's rule says
# a wait on the main thread is never ended for the program's end: the daemon's wait, queued behind it past a second,
# must not close the node under it.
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


# An exit handler of another library's, registered before ostrel's and so run after it,
# waits for daemon threads that call proxies: it stops and joins them, or takes the lock
# they hold around their calls. Once the exit has begun, their calls raise NodeExited (a
# SystemExit: it passes `except Exception`, lets go of the lock, and ends the thread
# without a traceback).
EXIT_HANDLER_WAITS_FOR_CALLING_THREADS = """
    import atexit, sys, threading
    sys.path.insert(0, {path!r})
    stop = threading.Event()
    lock = threading.Lock()
    threads = []
    ended = []
    def clean_up():
        {clean_up}
        print("ended:", sorted(set(ended)), flush=True)
    atexit.register(clean_up)
    import ostrel
    import ostrel_fixtures
    ostrel.setup_local_node({pull!r}, {pub!r}, {node})
    ostrel.open_remote_node({server}, "srv")
    def looping(use):
        def run():
            try:
                while not stop.is_set():
                    with lock:
                        use()
            except SystemExit as error:
                ended.append("%s %s: %s" % (type(error) is ostrel.NodeExited, type(error).__name__, error))
                raise
        return run
    def ignoring_errors():  # ends only by the exit's exception, also where the handler joins
        while True:
            try:
                ostrel.srv.widget.add(1, 2)
            except Exception:
                pass
    sensor = ostrel.srv.widget.get_sensor()
    uses = [lambda: ostrel.srv.widget.add(1, 2), lambda: ostrel.srv.widget.count,
            lambda: setattr(ostrel.srv.widget, "count", 3), lambda: sensor.get_taps().get()]
    for target in [looping(use) for use in uses] + [ignoring_errors]:
        threads.append(threading.Thread(target=target, daemon=True))
        threads[-1].start()
    print(ostrel.srv.widget.add(40, 2), flush=True)
"""

WAITS = {
    "joins": "stop.set()\n        for thread in threads:\n            thread.join()",
    "locks": "with lock:\n            pass",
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
    text = "True NodeExited: Cannot send to a remote object: the node it sends through is closed"
    for result in results:
        lines = result.stdout.splitlines()
        assert lines[:2] == ["finished bindings", "42"] and len(lines) == 3, lines
        # Every looping thread that saw the exit ended with the exit's exception (one that was
        # between calls may have seen the stop first).
        assert lines[2] in ("ended: []", "ended: [%r]" % text), lines


EXIT_HANDLER_JOINS_A_THREAD_IN_A_LONG_CALL = """
    import atexit, sys, threading
    sys.path.insert(0, {path!r})
    threads = []
    def clean_up():
        for thread in threads:
            thread.join()
        print("joined", flush=True)
    atexit.register(clean_up)
    import ostrel
    import ostrel_fixtures
    ostrel.setup_local_node({pull!r}, {pub!r}, {node})
    ostrel.open_remote_node({server}, "srv")
    threads.append(threading.Thread(target=ostrel.srv.registry.pause_announced, args=("busy", 60000), daemon=True))
    threads[0].start()
    sys.stdin.readline()
"""


def test_an_exit_handler_that_joins_a_thread_in_a_long_call_does_not_wait_for_its_answer(build_dir):
    # The served call answers after a minute; the exit closes the node under its wait.
    for node in range(CLIENT_ID + 300, CLIENT_ID + 303):
        with running_server(build_dir) as (proc, pub, pull):
            program = subprocess.Popen(
                [sys.executable, "-c", textwrap.dedent(EXIT_HANDLER_JOINS_A_THREAD_IN_A_LONG_CALL.format(
                    path=str(build_dir / "python"), pull=pull, pub=pub, node=node, server=SERVER_ID))],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                env=without_unbuffered())
            try:
                assert read_line(proc, timeout=30) == "busy"  # the call is under way on the server
                out, err = program.communicate("exit\n", timeout=40)
            finally:
                program.kill()
                proc.kill()  # still in the call
                proc.wait()
            assert (program.returncode, err) == (0, ""), err[-600:]
            assert out.splitlines() == ["finished bindings", "joined"]


# A harness that runs the exit handlers itself, then goes on: the other threads' calls
# raise NodeExited until it sets a node up again, which works as a first one, and is closed
# at the real exit in its turn.
HARNESS_RUNS_THE_EXIT_HANDLERS = """
    import atexit, sys, threading
    sys.path.insert(0, {path!r})
    import ostrel
    import ostrel_fixtures
    lock = threading.Lock()
    def looping():
        while True:
            with lock:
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
        threads = [threading.Thread(target=looping, daemon=True) for _ in range(3)]
        for thread in threads:
            thread.start()
        atexit._run_exitfuncs()
        for thread in threads:
            thread.join()
        try:
            widget.add(1, 2)
        except ostrel.ConnectionLostError as error:
            here = str(error)
        print(here, "|", on_a_thread(lambda: widget.add(1, 2)), flush=True)
    def clean_up():
        with lock:
            print("locked", flush=True)
    atexit.register(clean_up)  # before the node's own hook, which the new node registers again
    ostrel.setup_local_node({pull!r}, {pub!r}, {node} + 3)
    ostrel.open_remote_node({server}, "srv")
    for _ in range(3):
        threading.Thread(target=looping, daemon=True).start()
    print(ostrel.srv.widget.add(1, 1), flush=True)
"""


def test_a_harness_that_runs_the_exit_handlers_itself_goes_on_with_a_new_node(server, build_dir):
    _, pub, pull = server
    programs = [HARNESS_RUNS_THE_EXIT_HANDLERS.format(path=str(build_dir / "python"), pull=pull, pub=pub, node=node,
                                                      server=SERVER_ID)
                for node in range(CLIENT_ID + 400, CLIENT_ID + 440, 4)]
    results, failure = run_often(programs)
    assert failure is None, "run %d of %d: %s" % (len(results) + 1, len(programs), failure)
    closed = "Cannot send to a remote object: the node it sends through is closed"
    for result in results:
        assert result.stdout.splitlines() == (
            ["finished bindings"] +
            [line for round in range(3) for line in ("%d %d" % (40 + round, 1 + round),
                                                     "%s | NodeExited: %s" % (closed, closed))] +
            ["2", "locked"]), result.stdout


# A wrapper that lets go of what it holds in __del__, kept in a module variable: it goes as the
# interpreter finalizes, after the exit handlers closed the node, on the thread that finalizes.
# Its call raises the closed node's error (Python prints it as ignored) and the program ends.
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


def ignored_in_del(stderr, owner):
    """Whether stderr holds Python's report of an exception let go in owner.__del__, with the closed
    node's error, and nothing else of note."""
    closed = "ostrel.ConnectionLostError: Cannot send to a remote object: the node it sends through is closed"
    return ("Exception ignored in: <function %s.__del__" % owner in stderr and closed in stderr.splitlines() and
            "Fatal" not in stderr and "dropped" not in stderr)


@pytest.mark.parametrize("use", sorted(USES_AT_THE_END))
def test_a_destructor_that_calls_a_proxy_as_the_interpreter_ends_does_not_hang_the_program(server, build_dir, use):
    _, pub, pull = server
    code = DESTRUCTOR_AT_THE_END_CALLS_A_PROXY.format(path=str(build_dir / "python"), pull=pull, pub=pub,
                                                      node=CLIENT_ID + 460 + sorted(USES_AT_THE_END).index(use),
                                                      server=SERVER_ID, use=USES_AT_THE_END[use])
    result = run_python(code, timeout=60)  # about two seconds; a parked thread never ends
    assert (result.returncode, result.stdout.splitlines()) == (0, ["finished bindings", "42"]), result.stderr[-600:]
    assert ignored_in_del(result.stderr, "Holder"), result.stderr[-600:]


# The same with the device server and its client in one process, as the Quick start has them: the
# wrapper closes its board through the controller's proxy.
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
            print("used", flush=True)
    kit = Kit(ostrel.server.DeviceController, "kit")
    print([device.name for device in kit.controller.get_opened_devices()], flush=True)
"""


@pytest.mark.parametrize("use", ["self.controller.close_device(self.name)", "self.controller.get_opened_devices()"])
def test_a_destructor_that_closes_its_board_as_the_interpreter_ends_does_not_hang_the_program(build_dir, use):
    result = run_python(BOARD_CLOSED_IN_A_DESTRUCTOR_AT_THE_END.format(path=str(build_dir / "python"), use=use),
                        timeout=60)
    assert (result.returncode, result.stdout.splitlines()) == (0, ["finished bindings", "['kit']"]), \
        result.stderr[-600:]
    assert ignored_in_del(result.stderr, "Kit"), result.stderr[-600:]
