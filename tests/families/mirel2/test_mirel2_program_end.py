"""A program that ends, or that Ctrl-C ends, while the calls of threads that Python waits for are under way on
kits: the workers of a ThreadPoolExecutor, asyncio.to_thread calls and asyncio.run's default executor, threads of
the program's own. On healthy kits every call is answered, however long the kits take, and the kits did what the
program was told. On a silent kit, whose calls wait their turn (each waits out the link's time-out, one after the
other), the program ends within about one time-out of its main thread's end, and at once after Ctrl-C, the calls
that waited raising the error of their kind."""
import pathlib
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import ostrel
from servers import Lines, ScriptServer, mirror
from test_emulation import emulation_built

pytestmark = pytest.mark.long

SERVER_SCRIPT = pathlib.Path(__file__).with_name("mirel2_kit_server.py")
CLIENT_ID = 8
CALLS = 8
# Without the cut, the last call answers after CALLS link time-outs (4 s each), queued one behind the other. With it,
# the call in hand at the end waits out its own, at most, and the others end as its answer says that the kit stays
# silent; after Ctrl-C they end at once.
BOUND = {"end": 6.0, "end at once": 6.0, "interrupt": 6.0, "interrupt at once": 3.0}
NOT_SENT = "did not reach the board"
SILENT = ("ConnectionLostError The call was given up as the program ends: its server found the board that it drives "
          "to have stopped answering; it was sent, and may still run there")
INTERRUPTED = ("ConnectionLostError The call was given up as the program ends, its main thread ended by an interrupt "
               "(KeyboardInterrupt): it was sent, and may have run")

# Prints "queued" once the first call has been answered (the kit's silence waited out): the others were
# under way long before, since every worker set out at once. Then the program ends (mode "end"), or its
# main thread idles until Ctrl-C ("interrupt"). In mode "end at once" it prints "queued" as soon as the calls
# are under way and ends then, before the kit has been heard to time out at all.
PROGRAM = """
    import asyncio, concurrent.futures, os, select, signal, sys, threading
    # Started from a background job, Python inherits Ctrl-C ignored and installs no handler.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    import ostrel
    ostrel.setup_local_node({pull!r}, {pub!r}, {node})
    ostrel.open_remote_node(1, "kits")
    module = ostrel.kits.kit.get_daughter_board(0).get_io_module()
    setting_out = threading.Barrier({calls})
    printing = threading.Lock()

    def call():
        setting_out.wait()
        try:
            module.write_config(1, 31)
            outcome = "returned"
        except BaseException as error:
            outcome = "%s %s" % (type(error).__name__, error)
        with printing:
            print("outcome", threading.current_thread().daemon, outcome, flush=True)

    def with_executor(mode):
        workers = concurrent.futures.ThreadPoolExecutor({calls})
        futures = [workers.submit(call) for _ in range({calls})]
        if mode != "end at once":
            concurrent.futures.wait(futures, return_when=concurrent.futures.FIRST_COMPLETED)
        print("queued", flush=True)
        if mode == "interrupt":
            # Waits for Ctrl-C touching no lock that a worker takes: a KeyboardInterrupt raised as a `with`
            # takes or lets go of a lock whose `__enter__` and `__exit__` are Python's leaves it held, on every
            # Python, so a main thread that waited on the futures (or on a semaphore their callbacks release) hung
            # the program's end, 1 time in 10 without the SDK and 1 in 50 with it. On the signal's own wake-up
            # pipe: one that lands just before the wait begins has written there already.
            woken, wake = os.pipe()
            os.set_blocking(wake, False)
            signal.set_wakeup_fd(wake)
            while True:
                select.select([woken], [], [])
                os.read(woken, 64)

    async def with_threads(mode):
        loop = asyncio.get_running_loop()
        loop.set_default_executor(concurrent.futures.ThreadPoolExecutor({calls}))
        to_thread = getattr(asyncio, "to_thread", None) or (lambda f: loop.run_in_executor(None, f))
        calls = [asyncio.ensure_future(to_thread(call)) for _ in range({calls})]
        if mode == "end at once":
            await asyncio.sleep(0)  # the calls' threads set out
        else:
            await asyncio.wait(calls, return_when=asyncio.FIRST_COMPLETED)
        print("queued", flush=True)
        if mode == "interrupt":
            await asyncio.gather(*calls)

    if {how!r} == "executor":
        with_executor({mode!r})
    else:
        asyncio.run(with_threads({mode!r}))
"""


@pytest.fixture
def silent_kit(build_dir):
    """(pub, pull) of a kit server whose kit "kit" is open and silent."""
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    server = ScriptServer(SERVER_SCRIPT, "kit server", ["KIT-E"], timeout=60)
    try:
        kits = mirror(server.pub, server.pull, CLIENT_ID, "kits")
        (info,) = [i for i in kits.DeviceController.get_unopened_devices() if i.serial_number == "KIT-E"]
        kits.DeviceController.open_device(info, "kit")
        server.ask("silence", "KIT-E")
        yield server.pub, server.pull
        server.ask("answer_again", "KIT-E")
    finally:
        if hasattr(ostrel, "kits"):
            ostrel.close_remote_node("kits")
        server.close()


def kind(outcome):
    if outcome.startswith("RuntimeError ") and NOT_SENT in outcome:
        return "the board's error"
    return {SILENT: "given up: the kit stays silent", INTERRUPTED: "given up: interrupted"}.get(outcome, outcome)


def expected_ends(how, mode):
    """The kinds of the ends of the calls after the first, which was answered before the end, sorted."""
    # Ctrl-C ends the main thread: at once then. asyncio.run (since 3.9) waits for its default executor's threads
    # first, inside the main module's code still: there the calls end as on a silent kit at a normal end.
    if mode == "interrupt" and (how == "executor" or sys.version_info < (3, 9)):
        return ["given up: interrupted"] * (CALLS - 1)
    # The first call's answer says that the kit is silent (its time-out, no answer since): the others end as the
    # program does, or at that answer where the program ended before the kit was heard to time out at all.
    return ["given up: the kit stays silent"] * (CALLS - 1)


@pytest.mark.parametrize("how", ["executor", "to_thread"])
@pytest.mark.parametrize("mode", ["end", "end at once", "interrupt"])
def test_calls_waiting_on_a_silent_kit_end_with_the_program(silent_kit, how, mode):
    pub, pull = silent_kit
    program = subprocess.Popen(
        [sys.executable, "-c", textwrap.dedent(PROGRAM.format(pub=pub, pull=pull, node=CLIENT_ID + 1, calls=CALLS,
                                                              how=how, mode=mode))],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)
    try:
        lines = Lines(program.stdout)
        printed = []
        while not printed or printed[-1] not in ("queued", ""):
            printed.append(lines.line(60))
        assert printed[-1] == "queued", printed
        ending = time.monotonic()
        if mode == "interrupt":
            program.send_signal(signal.SIGINT)
        while printed[-1]:
            printed.append(lines.line(60))
        status = program.wait(timeout=60)
        took = time.monotonic() - ending
    finally:
        program.kill()
        program.wait()
    errors = program.stderr.read().decode()
    assert status == (-signal.SIGINT if mode == "interrupt" else 0), errors[-800:]
    # 28 s before (CALLS - 1 time-outs, the cut of the last round at a second having gone with its private names).
    at_once = expected_ends(how, mode)[0] == "given up: interrupted"
    assert took < BOUND["interrupt at once" if at_once else mode], "the program ended %.1f s after its main thread" % took
    # A thread's uncaught error, not asyncio's own "Exception in callback" lines of Python 3.8, whose asyncio.run
    # leaves its executor's futures to complete into the closed loop after Ctrl-C, with or without the SDK.
    assert "Exception in thread" not in errors and "Fatal" not in errors, errors[-800:]
    outcomes = [line.split(" ", 2)[2] for line in printed if line.startswith("outcome ")]
    assert len(outcomes) == CALLS, printed
    # The first was answered: the kit's silence, waited out. The others waited for their turn.
    assert kind(outcomes[0]) == "the board's error", outcomes
    assert sorted(kind(outcome) for outcome in outcomes[1:]) == expected_ends(how, mode), outcomes


# A program that goes on while a thread of its own runs an event loop to its end, its default executor's calls on
# the silent kit left to it (asyncio.run waits for them), and its main thread calls the kit meanwhile: the program is
# not ending, so the main thread's call is answered (the board's error, after its time-out, or refused as the kit
# stays silent) and never given up "as the program ends".
A_LOOP_THAT_ENDS_BESIDE_THE_MAIN_THREAD = """
    import asyncio, threading
    import ostrel
    ostrel.setup_local_node({pull!r}, {pub!r}, {node})
    ostrel.open_remote_node(1, "kits")
    module = ostrel.kits.kit.get_daughter_board(0).get_io_module()
    printing = threading.Lock()
    answered = threading.Event()

    def call(who):
        try:
            module.write_config(1, 31)
            outcome = "returned"
        except BaseException as error:
            outcome = "%s %s" % (type(error).__name__, error)
        with printing:
            print("outcome", who, outcome, flush=True)
        answered.set()

    async def leave_calls():
        loop = asyncio.get_running_loop()
        for _ in range({calls}):
            loop.run_in_executor(None, call, "executor")

    looping = threading.Thread(target=asyncio.run, args=(leave_calls(),))
    looping.start()
    # Once the first executor call has waited out the kit's time-out: the others wait their turn, the loop shuts its
    # executor down, and the main thread's call queues behind them.
    answered.wait()
    call("main")
    looping.join()
    print("the program went on", flush=True)
"""


def test_a_loop_that_ends_on_another_thread_ends_none_of_the_main_threads_calls(silent_kit):
    pub, pull = silent_kit
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(A_LOOP_THAT_ENDS_BESIDE_THE_MAIN_THREAD.format(
            pub=pub, pull=pull, node=CLIENT_ID + 3, calls=3))],
        capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr[-800:]
    lines = result.stdout.splitlines()
    assert lines[-1] == "the program went on", lines
    (main,) = [line.split(" ", 2)[2] for line in lines if line.startswith("outcome main ")]
    # Before: given up as the program ends, once the kit was reported silent while the loop shut its executor down.
    assert kind(main) == "the board's error", main


KITS = ["KIT-%d" % n for n in range(1, 9)]

# Eight healthy kits opened at the program's end by threads that Python waits for, four at a time (the device
# controller opens one after the other, about half a second each): every open is answered, and every kit that the
# program was told is open is open.
OPENS_LEFT_TO_PYTHON = """
    import asyncio, concurrent.futures, sys, threading
    import ostrel
    ostrel.setup_local_node({pull!r}, {pub!r}, {node})
    ostrel.open_remote_node(1, "kits")
    controller = ostrel.kits.DeviceController
    listed = sorted((info for info in controller.get_unopened_devices() if info.serial_number.startswith("KIT-")),
                    key=lambda info: info.serial_number)
    printing = threading.Lock()

    def open_kit(info):
        try:
            controller.open_device(info, info.serial_number.lower().replace("-", "_"))
            outcome = "opened"
        except BaseException as error:
            outcome = "%s %s" % (type(error).__name__, error)
        with printing:
            print("outcome", info.serial_number, outcome, flush=True)

    how = {how!r}
    if how == "pool":
        pool = concurrent.futures.ThreadPoolExecutor(4)
        for info in listed:
            pool.submit(open_kit, info)
    elif how == "default executor of asyncio.run":
        async def main():
            loop = asyncio.get_running_loop()
            loop.set_default_executor(concurrent.futures.ThreadPoolExecutor(4))
            for info in listed:
                loop.run_in_executor(None, open_kit, info)

        asyncio.run(main())
    else:
        for info in listed:
            threading.Thread(target=open_kit, args=(info,)).start()
        raise ValueError("the program's own error")
"""


@pytest.mark.parametrize("how", ["pool", "default executor of asyncio.run",
                                 "threads of its own after the main thread raised"])
def test_opens_of_healthy_kits_left_to_python_at_the_programs_end_are_answered(build_dir, how):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    server = ScriptServer(SERVER_SCRIPT, "kit server", KITS, timeout=60)
    try:
        result = subprocess.run(
            [sys.executable, "-c", textwrap.dedent(OPENS_LEFT_TO_PYTHON.format(pub=server.pub, pull=server.pull,
                                                                              node=CLIENT_ID + 2, how=how))],
            capture_output=True, text=True, timeout=120)
        kits = mirror(server.pub, server.pull, CLIENT_ID, "kits")
        opened = sorted(device.name for device in kits.DeviceController.get_opened_devices())
    finally:
        if hasattr(ostrel, "kits"):
            ostrel.close_remote_node("kits")
        server.close()
    assert result.returncode == (1 if "raised" in how else 0), result.stderr[-800:]
    outcomes = sorted(line.split(" ", 1)[1] for line in result.stdout.splitlines() if line.startswith("outcome "))
    # Before: 2 answered, and 6 ConnectionLostError, of which the third kit's open had run all the same.
    assert outcomes == ["%s opened" % serial for serial in KITS], result.stdout
    assert opened == [serial.lower().replace("-", "_") for serial in KITS]
