"""A program whose worker threads' calls wait their turn on a silent kit (each waits out the link's
time-out, one after the other) when it ends, or when Ctrl-C ends its main thread: the workers of a
ThreadPoolExecutor, and asyncio.to_thread calls, which Python joins before the program ends. The
program ends within moments, the calls that waited raising the error of their kind."""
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
# Without the cut, the last call answers after CALLS link time-outs (4 s each), queued one behind the other.
BOUND = 8.0
CLOSED = "Cannot send to a remote object: the node it sends through is closed"
GIVEN_UP = ("The call was given up: the event loop that ran it in its default executor is shutting that executor "
            "down, and nothing awaits its answer any more")
NOT_SENT = "did not reach the board"

# Prints "queued" once the first call has been answered (the kit's silence waited out): the others were
# under way long before, since every worker set out at once. Then the program ends (mode "end"), or its
# main thread idles until Ctrl-C ("interrupt").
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


def expected_end(how, daemon):
    """The error of a call that waited when its program ended, on a thread of the kind given."""
    if how == "to_thread" and sys.version_info >= (3, 9):
        return "CancelledError " + GIVEN_UP  # at the end of asyncio.run, which waits for its loop's threads
    # Python waits for the thread: the closed node's error, as for any server that went.
    return ("NodeExited " if daemon else "ConnectionLostError ") + CLOSED


@pytest.mark.parametrize("how", ["executor", "to_thread"])
@pytest.mark.parametrize("mode", ["end", "interrupt"])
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
    assert took < BOUND, "the program ended %.1f s after its main thread" % took
    # A thread's uncaught error, not asyncio's own "Exception in callback" lines of Python 3.8, whose asyncio.run
    # leaves its executor's futures to complete into the closed loop after Ctrl-C, with or without the SDK.
    assert "Exception in thread" not in errors and "Fatal" not in errors, errors[-800:]
    outcomes = [line.split(" ", 2)[1:] for line in printed if line.startswith("outcome ")]
    assert len(outcomes) == CALLS, printed
    # The first was answered: the kit's silence, waited out. The others waited for their turn.
    assert outcomes[0][1].startswith("RuntimeError ") and NOT_SENT in outcomes[0][1], outcomes
    assert [outcome for daemon, outcome in outcomes[1:]] == \
        [expected_end(how, daemon == "True") for daemon, _ in outcomes[1:]], outcomes
