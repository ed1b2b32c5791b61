"""The interpreter's node and remote proxies, against kestrum-test-server in its own process.

The server (node 1) holds "widget" (fixtures::Widget, object 0) and "registry"
(fixtures::Registry, object 1); tests/fixtures/TestFixtures.hpp documents their rows.
"""
import copy
import ctypes
import os
import pickle
import select
import signal
import struct
import subprocess
import sys
import textwrap
import threading
import time
import types

import pytest

import ostrel
import ostrel_fixtures
import servers
from servers import (HELPERS, SERVER_ID, CallingClient, OtherClient, Pending, gather_until, read_line,
                     read_line_after_import, run_python, running_server)
from test_emulation import logged_warnings
from test_wire import text
from wire_peers import WirePeer

# Its tests take a minute or more, mostly waiting: under pytest-xdist the file starts before the others.
pytestmark = pytest.mark.long

CLIENT_ID = 7
NOT_INITIALIZED = "Local node not initialized! Please setup_local_node(...) first!"


def buffered_environment():
    """This process's environment without PYTHONUNBUFFERED: a child's output buffered by Python, as most programs run."""
    return {name: value for name, value in os.environ.items() if name != "PYTHONUNBUFFERED"}


def wait_until(condition, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.01)
    return condition()


@pytest.fixture
def server(build_dir):
    with running_server(build_dir, timeout=5) as server:
        yield server


@pytest.fixture
def node(server):
    """A fresh interpreter node paired with the server; the previous node goes with its submodules."""
    _, pub, pull = server
    ostrel.setup_local_node(pull, pub, CLIENT_ID)
    return server


@pytest.fixture
def srv(node):
    ostrel.open_remote_node(SERVER_ID, "srv")
    yield ostrel.srv
    if hasattr(ostrel, "srv"):
        ostrel.close_remote_node("srv")


# A process's file descriptor, readable once it has ended; os.pidfd_open and signal.pidfd_send_signal
# came with Python 3.9, and before it the system calls (their numbers are those of every architecture).
def pidfd_open(pid):
    if hasattr(os, "pidfd_open"):
        return os.pidfd_open(pid)
    fd = ctypes.CDLL(None, use_errno=True).syscall(434, pid, 0)
    if fd < 0:
        raise OSError(ctypes.get_errno(), "pidfd_open(%d)" % pid)
    return fd


def pidfd_kill(fd):
    if hasattr(signal, "pidfd_send_signal"):
        signal.pidfd_send_signal(fd, signal.SIGKILL)
    elif ctypes.CDLL(None, use_errno=True).syscall(424, fd, int(signal.SIGKILL), None, 0) < 0:
        raise OSError(ctypes.get_errno(), "pidfd_send_signal")


def mirror_in_another_process(build_dir, server, node_id, then=""):
    """A Python process with its own node that mirrors the server's store as ostrel.srv,
    says "open", then runs `then` (after reading one line from its standard input)."""
    _, pub, pull = server
    code = f"""
        import sys, time
        sys.path.insert(0, {str(build_dir / "python")!r})
        import ostrel
        import ostrel_fixtures
        ostrel.setup_local_node({pull!r}, {pub!r}, {node_id})
        ostrel.open_remote_node({SERVER_ID}, "srv")
        print("open", flush=True)
        sys.stdin.readline()
    """ + textwrap.indent(textwrap.dedent(then), " " * 8)
    # Unbuffered: a line read must not take the next one out of select's sight.
    proc = subprocess.Popen([sys.executable, "-c", textwrap.dedent(code)], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, bufsize=0)
    assert read_line(proc) == "finished bindings"  # the module's import
    assert read_line(proc) == "open"
    return proc


# ---- node functions ------------------------------------------------------------------

def lines(*rows):
    return "\n".join(" " * blanks + text for blanks, text in rows)


DOCS = {
    "setup_local_node": lines(
        (1, "Joins this program to the device server's network as node nodeID: a client of the server. "
            "sender_endpoint is the server's receiver_endpoint() (its PULL, where this program sends), "
            "requests_endpoint the server's sender_endpoint() (its PUB)."), (0, ""),
        (12, "Parameters:"),
        (20, 'sender_endpoint (string): TCP endpoint where requests are SENT. Example "tcp://127.0.0.1:12345"'),
        (20, 'requests_endpoint (string): TCP endpoint where requests are RECEIVED. Example "tcp://127.0.0.1:12345"'),
        (20, "nodeID (int): ID associated to the interpreter node."), (0, ""), (12, "Returns:"), (20, "Nothing."),
        (12, "")),
    "open_remote_node": lines(
        (1, "Retrieves the content of a remote store by its ID."),
        (12, "Creates a submodule 'name' with instances that will allow the interaction with objects in the remote "
             "store."), (12, ""), (12, "Parameters:"), (20, "nodeID (int): ID associated to the remote node."),
        (20, "name (string): Name that should be given to the submodule holding remote content proxies."), (0, ""),
        (12, "Returns:"), (20, "Nothing." + " " * 8), (12, "Throws:"),
        (20, "If the nodeID is not reacheable (tip: check the ZMQ endpoints and their order)."),
        (20, "If the chosen name is already in use."), (12, "")),
    "close_remote_node": lines(
        (1, "Removes the content of an already bound remote store by its name."), (12, ""), (12, "Parameters:"),
        (20, "name (string): Name with which the remote store was registered."), (0, ""), (12, "Returns:"),
        (20, "Nothing." + " " * 8), (12, "Throws:"), (20, "If the chosen name doesen't exist."),
        (20, "If the chosen name refers to a module that doesen't hold a remote store content."), (12, "")),
}


@pytest.mark.parametrize("name", sorted(DOCS))
def test_node_function_docstrings(name):
    signature, blank, doc = getattr(ostrel, name).__doc__.split("\n", 2)
    assert signature.startswith(name + "(") and signature.endswith("-> None") and blank == ""
    assert "arg0" not in signature  # the parameters the text names
    assert doc == DOCS[name] + "\n"  # the binding library ends the text with a line feed


def test_node_functions_before_setup_and_their_argument_types():
    # A fresh interpreter: no node has been set up there.
    result = run_python("""
        import ostrel
        classes = type(ostrel.kestrum.StoreRef()).__base__.__subclasses__()
        assert classes and not [c for c in classes if c.__name__.startswith("__Remote__")]  # made on first need
        for call in (lambda: ostrel.open_remote_node(1, "a"), lambda: ostrel.close_remote_node("a")):
            try:
                call()
            except RuntimeError as e:
                print(e)
        for call in (lambda: ostrel.setup_local_node("tcp://127.0.0.1:1", "tcp://127.0.0.1:2", -1),
                     lambda: ostrel.open_remote_node(1, None), lambda: ostrel.close_remote_node(None),
                     lambda: ostrel.setup_local_node("tcp://127.0.0.1:1", "tcp://127.0.0.1:2", 2**64)):
            try:
                call()
            except TypeError:
                print("TypeError")
        ostrel.open_remote_node(1, "a")
    """)
    assert result.stdout.splitlines() == ["finished bindings", NOT_INITIALIZED, NOT_INITIALIZED] + ["TypeError"] * 4
    assert result.stderr.rstrip().endswith("RuntimeError: " + NOT_INITIALIZED)


@pytest.mark.parametrize("sender,requests,message", [
    ("not an endpoint", "tcp://127.0.0.1:1", 'Cannot connect to endpoint "not an endpoint": Invalid argument'),
    ("tcp://127.0.0.1:1", "bogus://x", 'Cannot connect to endpoint "bogus://x": Protocol not supported'),
])
def test_a_node_that_fails_to_start_names_the_endpoint_and_leaves_the_previous_one_in_service(srv, sender, requests,
                                                                                              message):
    with pytest.raises(RuntimeError) as error:
        ostrel.setup_local_node(sender, requests, CLIENT_ID + 1)
    assert str(error.value) == message
    assert srv.is_open() and srv.widget.add(1, 2) == 3


# ---- mirroring a store ---------------------------------------------------------------

def test_open_remote_node_mirrors_the_store_into_a_submodule(srv):
    assert sys.modules["ostrel.srv"] is srv and srv.__name__ == "ostrel.srv"
    assert srv.__doc__ == "Automatically generated submodule."
    assert srv.is_open() is True
    assert srv.is_open.__doc__.startswith("is_open() -> bool")
    widget, registry = srv.widget, srv.registry
    assert type(widget).__name__ == "__Remote__fixtures::Widget__"
    assert type(registry).__name__ == "__Remote__fixtures::Registry__"
    assert type(widget).__kestrum_proxy_object__ is True
    assert not hasattr(ostrel_fixtures.fixtures.Widget, "__kestrum_proxy_object__")
    refs = [(p.get_store_reference().store_id, p.get_store_reference().obj_id) for p in (widget, registry)]
    assert refs == [(SERVER_ID, 0), (SERVER_ID, 1)]
    # Proxies come only from stores; members and methods keep the local class's names.
    with pytest.raises(TypeError):
        type(widget)()
    assert {"name", "count", "data", "mode", "add", "greet", "get_sensor", "sensor_at"} <= set(dir(widget))
    widget.note = "attributes of any name"
    assert widget.note == "attributes of any name"


def test_proxy_classes_are_made_once_per_process(srv):
    ostrel.close_remote_node("srv")
    ostrel.open_remote_node(SERVER_ID, "again")
    try:
        assert isinstance(ostrel.again.widget, type(srv.widget))
        assert not hasattr(ostrel.again, "__Remote__fixtures::Widget__")
    finally:
        ostrel.close_remote_node("again")


def test_the_proxies_of_a_mirror_the_program_closed_reach_nothing_until_it_mirrors_the_store_again(srv):
    """A worker thread writes through a kept proxy while the program closes the mirror (a close_remote_node in a
    `finally`): from the close on, each proxy kept from it, an element's, a hop's and the worker's, raises
    ConnectionLostError and sends nothing, so that the server holds the last write made before. Mirrored again,
    the store's proxies reach it."""
    widget, sensor = srv.widget, srv.widget.get_sensor()
    written = []
    writing = threading.Event()

    def worker():
        n = 0
        try:
            while True:
                widget.count = n
                written.append(n)
                writing.set()
                n += 1
        except ostrel.ConnectionLostError as error:
            written.append(str(error))

    thread = threading.Thread(target=worker)
    thread.start()
    assert writing.wait(30)
    ostrel.close_remote_node("srv")
    thread.join(30)
    closed = "The mirror of store 1 was closed by close_remote_node: its proxies send nothing until " \
             "open_remote_node mirrors the store again"
    # Before: the worker's writes went on (84-92 a second against a kit's daughter board), all taken.
    assert written[-1] == closed, written[-3:]
    for use in (lambda: widget.add(1, 2), lambda: widget.count, lambda: setattr(widget, "count", -1),
                lambda: sensor.get_taps().get(), lambda: widget.get_sensor().get_taps().get()):
        with pytest.raises(ostrel.ConnectionLostError) as error:
            use()
        assert str(error.value) == closed
    ostrel.open_remote_node(SERVER_ID, "srv")
    assert ostrel.srv.widget.count == written[-2]
    assert ostrel.srv.widget.add(1, 2) == 3 and ostrel.srv.widget.get_sensor().get_taps().get() == [0.5, 0.25]


# ---- proxy methods and properties ----------------------------------------------------

def test_proxy_methods_call_the_remote_object(srv):
    widget = srv.widget
    assert widget.add(40, 2) == 42
    assert widget.greet("you") == "hello you"
    assert widget.echo([9, 8, 0]) == [9, 8, 0]
    assert widget.increment() is None
    widget.increment()
    assert widget.get_count() == 2
    # Arguments convert before anything is sent.
    for bad in (lambda: widget.add("1", 2), lambda: widget.add(2**31, 0), lambda: widget.fail(-1)):
        with pytest.raises(TypeError):
            bad()
    assert widget.get_count() == 2


def test_proxy_properties_read_and_write_the_remote_member(srv):
    widget = srv.widget
    assert (widget.name, widget.count, widget.data, widget.mode) == ("widget", 0, [], ostrel_fixtures.fixtures.Mode.idle)
    widget.name = "renamed"
    widget.count = -5
    widget.data = [1, 2, 255]
    widget.mode = ostrel_fixtures.fixtures.Mode.run
    # A write is not answered; the next read is queued behind it.
    assert (widget.name, widget.count, widget.data, widget.mode) == ("renamed", -5, [1, 2, 255],
                                                                     ostrel_fixtures.fixtures.Mode.run)
    assert widget.get_count() == -5
    # Values read are copies: changing one changes nothing remote until it is written back.
    data = widget.data
    data.append(7)
    assert widget.data == [1, 2, 255]
    for member, bad in (("count", "3"), ("count", 2**31), ("data", [256]), ("mode", 1), ("name", None)):
        with pytest.raises(TypeError):
            setattr(widget, member, bad)
    # A value that names no enumerator is refused before anything is sent.
    with pytest.raises(ValueError, match="^value 9 names no enumerator of fixtures::Mode$"):
        widget.mode = ostrel_fixtures.fixtures.Mode(9)
    assert (widget.count, widget.data, widget.mode) == (-5, [1, 2, 255], ostrel_fixtures.fixtures.Mode.run)


def test_methods_returning_references_make_proxies_and_holders_without_a_message(srv):
    sensor = srv.widget.get_sensor()
    assert type(sensor).__name__ == "__Remote__fixtures::Sensor__"
    assert sensor.get_store_reference().obj_id == 0
    assert (sensor.rate, sensor.get_rate(), sensor.scaled(3)) == (10, 10, 30)
    sensor.set_rate(12)
    sensor.label = "left"
    assert (srv.widget.get_sensor().rate, sensor.self().self().get_rate()) == (12, 12)

    taps = sensor.get_taps()
    assert type(taps).__name__.startswith("__Remote__Property__std_vector_double")
    assert taps.get() == [0.5, 0.25]
    taps.set([1.0, 2.0, 3.5])
    assert (taps.get(), sensor.taps) == ([1.0, 2.0, 3.5], [1.0, 2.0, 3.5])
    assert sensor.get_label().get() == "left"
    with pytest.raises(TypeError):
        type(taps)()

    # Arguments of a reference hop travel with every call made through it.
    assert srv.widget.sensor_at(0).get_rate() == 12
    with pytest.raises(RuntimeError, match="^no sensor 3$"):
        srv.widget.sensor_at(3).get_rate()


def test_a_method_that_throws_on_the_server_raises_its_text_at_once(srv):
    start = time.monotonic()
    with pytest.raises(RuntimeError) as error:
        srv.widget.fail(4)
    assert str(error.value) == "widget failure 4"
    assert type(error.value) is RuntimeError  # its text is all the answer carries: of no kind the SDK knows
    assert time.monotonic() - start < 2
    assert srv.widget.add(1, 1) == 2  # the node goes on


def test_a_slow_remote_call_lets_other_python_threads_run(srv):
    ticks = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.001)

    other = threading.Thread(target=count)
    other.start()
    try:
        start = time.monotonic()
        assert srv.registry.pause(600) == 600
        end = time.monotonic()
    finally:
        stop.set()
        other.join()
    during = [t for t in ticks if start < t < end]
    assert end - start >= 0.6
    # Held during the wait, the interpreter lock would leave no tick at all.
    assert len(during) > 3


def test_a_boxed_ptr_proxy_shows_the_members_its_local_class_hides(srv, server):
    srv.registry.add_boxed_ptr("boxed")
    assert wait_until(lambda: hasattr(srv, "boxed"))
    boxed = srv.boxed
    assert type(boxed).__name__ == "__Remote__kestrum::BoxedPtr__"
    assert boxed.pid == server[0].pid and boxed.address != 0 and boxed.type == "fixtures::Registry*"
    assert boxed.is_valid() is True  # asked in the process that made it
    assert not any(hasattr(ostrel.kestrum.BoxedPtr, name) for name in ("address", "pid", "type"))
    boxed.pid = 0
    assert (boxed.pid, boxed.is_valid()) == (0, False)


def test_a_call_waiting_when_its_node_goes_fails_with_a_clear_error(srv, server):
    registry, outcome = srv.registry, []

    def slow_call():
        try:
            outcome.append(registry.pause(3000))
        except ostrel.ConnectionLostError as error:
            outcome.append(str(error))

    caller = threading.Thread(target=slow_call)
    caller.start()
    time.sleep(0.2)
    start = time.monotonic()
    _, pub, pull = server
    ostrel.setup_local_node(pull, pub, CLIENT_ID + 1)
    caller.join(timeout=5)
    assert not caller.is_alive() and time.monotonic() - start < 2.5
    assert outcome == ["The node closed before the remote answer came"]


# ---- content updates and store life --------------------------------------------------

def test_content_updates_add_and_remove_attributes(srv):
    registry = srv.registry
    ref = registry.add("extra")
    assert (ref.store_id, ref.obj_id) == (SERVER_ID, 2)
    assert wait_until(lambda: hasattr(srv, "extra"))
    extra = srv.extra
    assert isinstance(extra, type(srv.widget)) and extra.get_store_reference().obj_id == 2
    assert extra.greet("x") == "hello x"

    assert registry.remove("extra") is True
    assert wait_until(lambda: not hasattr(srv, "extra"))
    # A proxy still held names an object the server no longer has: its answer is an error.
    with pytest.raises(RuntimeError):
        extra.greet("x")

    ostrel.close_remote_node("srv")
    assert "ostrel.srv" not in sys.modules


# Names another process may give its elements that would break the mirror's submodule.
SHADOWING_NAMES = ["is_open", "__name__", "__getattr__", "__dict__", "__doc__", "__spec__", "__class__", "__loader__"]


def test_element_names_that_would_shadow_the_submodule_are_skipped_and_logged(srv, capfd):
    registry = srv.registry
    for name in SHADOWING_NAMES:
        registry.add(name)
    registry.add("plain")
    assert wait_until(lambda: hasattr(srv, "plain"))  # updates apply in order: the others came before it

    def intact(module, name):
        assert module.is_open() is True and module.__name__ == "ostrel." + name
        assert module.__doc__ == "Automatically generated submodule."
        assert sys.modules["ostrel." + name] is module and "__getattr__" not in vars(module)
        assert module.plain.add(1, 2) == 3 and module.widget.add(2, 2) == 4

    intact(srv, "srv")
    # A mirror opened while the store holds them skips them too.
    ostrel.close_remote_node("srv")
    ostrel.open_remote_node(SERVER_ID, "again")
    try:
        intact(ostrel.again, "again")
        # Their removal deletes nothing of the submodule's own.
        for name in SHADOWING_NAMES + ["plain"]:
            assert registry.remove(name) is True
        assert wait_until(lambda: not hasattr(ostrel.again, "plain"))
        assert ostrel.again.is_open() is True and ostrel.again.__name__ == "ostrel.again"
    finally:
        ostrel.close_remote_node("again")
    # The log's lines reach sys.stderr through the SDK's writer thread, a moment after the update that made them.
    log = []

    def counts():
        return {name: "".join(log).count('Element "%s" of store 1 not mirrored' % name) for name in SHADOWING_NAMES}

    wait_until(lambda: log.append(capfd.readouterr().err) or all(n >= 3 for n in counts().values()))
    assert counts() == {name: 3 for name in SHADOWING_NAMES}  # add, open, remove


# The registry (object 1 of the test server) called through the wire alone, by a peer that mirrors nothing: its
# rows add(name) (0), remove(name) (1) and observers() (8). The answer's bytes after the uuid.
REGISTRY, ADD, REMOVE, OBSERVERS = 1, 0, 1, 8


def call_registry(server, row, arguments=b""):
    _, pub, pull = server
    with WirePeer(pub, pull, CLIENT_ID + 90, probe=(REGISTRY, OBSERVERS)) as peer:
        uuid = peer.send(REGISTRY, row, arguments)
        command, answer = peer.answers([uuid])[uuid]
    assert command == 3, answer  # a response, not an error
    return answer


def observers_of(server):
    answer = call_registry(server, OBSERVERS)
    (count,) = struct.unpack_from("<Q", answer)
    return list(struct.unpack_from("<%dQ" % count, answer, 8))


def test_an_element_without_rule_is_skipped_by_updates_and_fails_an_open_without_trace(srv, server):
    registry = srv.registry
    registry.add_store_ref("ref")  # a type with a local class only
    registry.add("after")
    assert wait_until(lambda: hasattr(srv, "after"))  # the node went on past the element it could not bind
    assert not hasattr(srv, "ref")

    ostrel.close_remote_node("srv")
    with pytest.raises(RuntimeError) as error:
        ostrel.open_remote_node(SERVER_ID, "srv")
    assert str(error.value) == "No remote binding rule has been provided for element type: kestrum::StoreRef"
    assert not hasattr(ostrel, "srv") and "ostrel.srv" not in sys.modules
    # The proxies of the closed mirror reach nothing: the element goes by a peer of the wire's.
    assert call_registry(server, REMOVE, text("ref")) == b"\x01"
    ostrel.open_remote_node(SERVER_ID, "srv")  # neither the id nor the name stayed taken
    assert ostrel.srv.is_open() and hasattr(ostrel.srv, "after")


def test_updates_of_a_store_that_is_not_bound_change_nothing(node, server):
    ostrel.open_remote_node(SERVER_ID, "first")
    ostrel.close_remote_node("first")
    call_registry(server, ADD, text("later"))  # this node stopped observing the store: no update comes
    assert not hasattr(ostrel, "first")
    ostrel.open_remote_node(SERVER_ID, "first")
    try:
        assert ostrel.first.later.add(1, 1) == 2
    finally:
        ostrel.close_remote_node("first")


def test_is_open_turns_false_when_the_server_closes(srv, server):
    proc = server[0]
    proc.terminate()
    assert proc.wait(timeout=5) == 0
    assert wait_until(lambda: srv.is_open() is False)
    assert ostrel.srv is srv and hasattr(srv, "widget")


# ---- failures of the node functions ---------------------------------------------------

def test_open_remote_node_failures(srv):
    cases = [
        ((CLIENT_ID, "mine"), "Trying to load local store as remote!"),
        ((SERVER_ID, "kestrum"), "Trying to use an already taken remote store name!"),
        ((SERVER_ID, "setup_local_node"), "Trying to use an already taken remote store name!"),
        ((SERVER_ID, "other"), "Remote store id = 1 already bound!"),
    ]
    for args, text in cases:
        with pytest.raises(RuntimeError) as error:
            ostrel.open_remote_node(*args)
        assert str(error.value) == text
        assert not hasattr(ostrel, "mine") and not hasattr(ostrel, "other")
    assert isinstance(ostrel.kestrum, type(ostrel))


def test_a_client_made_while_its_server_cannot_connect_yet_opens_its_store(server, build_dir):
    """A client made while its server is stopped after binding (its connection held up past the
    send timeout and the content request's second, as a loaded machine may hold it) opens the
    store once the server runs again, and logs no warning: its first request was not dropped."""
    proc, pub, pull = server
    code = f"""
        import sys
        sys.path.insert(0, {str(build_dir / "python")!r})
        import ostrel
        import ostrel_fixtures
        ostrel.setup_local_node({pull!r}, {pub!r}, {CLIENT_ID})
        print("made", flush=True)
        ostrel.open_remote_node({SERVER_ID}, "srv")
        print(ostrel.srv.widget.add(40, 2), flush=True)
    """
    os.kill(proc.pid, signal.SIGSTOP)
    try:
        # Unbuffered, so that a line read leaves no other one unseen behind it.
        client = subprocess.Popen([sys.executable, "-c", textwrap.dedent(code)], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, bufsize=0)
        while read_line(client, timeout=60) != "made":
            pass
        # Held longer than the send timeout and the content request's deadline: a first request
        # that gave up within them would be told on the client's error stream by then.
        select.select([client.stderr], [], [], 2)
    finally:
        os.kill(proc.pid, signal.SIGCONT)
    out, err = (text.decode() for text in client.communicate(timeout=60))
    assert client.returncode == 0 and out.splitlines() == ["42"], out + err
    assert logged_warnings(err) == [], err


def test_the_errors_a_program_catches_by_kind_are_runtime_errors_too():
    kinds = {ostrel.ConnectionLostError: ConnectionError, ostrel.CallTimeoutError: TimeoutError}
    for error, kind in kinds.items():
        assert issubclass(error, RuntimeError) and issubclass(error, kind) and error.__doc__
        assert not issubclass(error, tuple(k for k in kinds.values() if k is not kind))
        raised = error("The connection to the server node was lost")
        # Kept or sent to another process as the built-in errors are: of its class, with its text.
        for again in (pickle.loads(pickle.dumps(raised)), copy.copy(raised), copy.deepcopy(raised)):
            assert (type(again), again.args, str(again)) == (error, raised.args, str(raised))


# Its main thread waits in open_remote_node at endpoints where no server answers (argv: its PULL and PUB, or
# none); a watcher prints "opening" once the main thread is inside that call. After Ctrl-C, each line of standard
# input has it try again, and call the mirror.
OPEN_WITH_NO_SERVER = """
    import signal, sys, tempfile, threading, time
    signal.signal(signal.SIGINT, signal.default_int_handler)  # not ignored, as in a background job
    sys.path.insert(0, {path!r})
    import ostrel
    import ostrel_fixtures
    folder = tempfile.mkdtemp()
    ostrel.setup_local_node(*(sys.argv[1:] or ["ipc://%s/pull" % folder, "ipc://%s/pub" % folder]), 2)
    main = threading.get_ident()

    def opening():
        ostrel.open_remote_node(1, "server")

    def watch():
        while sys._current_frames()[main].f_code is not opening.__code__:
            time.sleep(0.001)
        print("opening", flush=True)

    threading.Thread(target=watch, daemon=True).start()
    try:
        try:
            opening()
        except RuntimeError as error:
            print("raised %s: %s" % (type(error).__name__, error), flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    for _ in sys.stdin:
        opening()
        print("mirrored", ostrel.server.widget.add(40, 2), flush=True)
"""


@pytest.mark.parametrize("stopped", [False, True], ids=["no server", "a stopped server"])
def test_ctrl_c_ends_open_remote_node_while_no_server_answers_and_a_retry_mirrors_the_store(server, build_dir,
                                                                                            stopped):
    proc, pub, pull = server
    if stopped:
        os.kill(proc.pid, signal.SIGSTOP)
        os.waitpid(proc.pid, os.WUNTRACED)
    # Read unbuffered: the import's line and "opening" come in one write where Python buffers the program's output
    # (as it does without PYTHONUNBUFFERED), and a buffered reader would hold "opening" where select does not see it.
    program = subprocess.Popen([sys.executable, "-c", textwrap.dedent(OPEN_WITH_NO_SERVER.format(
        path=str(build_dir / "python")))] + ([pull, pub] if stopped else []),
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0, env=buffered_environment())
    try:
        assert read_line_after_import(program, timeout=60) == "opening"
        signalled = time.monotonic()
        program.send_signal(signal.SIGINT)
        # At once, not once the wait has failed, and not in the program's handler of that failure.
        assert read_line(program, timeout=30) == "interrupted"
        took = time.monotonic() - signalled
        if stopped:
            os.kill(proc.pid, signal.SIGCONT)
            program.stdin.write(b"again\n")
            assert read_line(program, timeout=60) == "mirrored 42"
        out, err = (text.decode() for text in program.communicate(b"", timeout=30))
    finally:
        if stopped:
            os.kill(proc.pid, signal.SIGCONT)
        program.kill()
        program.wait()
    assert took < 1.5, "KeyboardInterrupt %.1f s after the SIGINT" % took
    assert (program.returncode, out) == (0, ""), err[-600:]


# Ctrl-C'd in open_remote_node where no server is, then it ends (on a line of standard input), or it sets its
# node up again; or the wait is on a worker thread of an executor when the main thread returns.
ENDING_AFTER_AN_OPEN_WITH_NO_SERVER = """
    import concurrent.futures, os, signal, sys, tempfile, threading, time
    signal.signal(signal.SIGINT, signal.default_int_handler)
    import ostrel
    how = sys.argv[1]

    def nowhere():
        folder = tempfile.mkdtemp()
        return "ipc://%s/pull" % folder, "ipc://%s/pub" % folder

    ostrel.setup_local_node(*nowhere(), 2)
    if how == "worker":
        # The open is under way on the worker once the worker calls it.
        waiting = threading.Event()
        threading.setprofile(lambda frame, event, called: event == "c_call" and called is ostrel.open_remote_node
                             and waiting.set())
        concurrent.futures.ThreadPoolExecutor(1).submit(ostrel.open_remote_node, 1, "server")
        assert waiting.wait(30)
        print("ending", flush=True)
        sys.exit()
    threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
    try:
        ostrel.open_remote_node(1, "server")
    except KeyboardInterrupt:
        print("ending", flush=True)
    if how == "set up again":
        ostrel.setup_local_node(*nowhere(), 2)
        print("set up", flush=True)
    sys.stdin.readline()
"""


@pytest.mark.parametrize("how", ["end", "set up again", "worker"])
def test_a_program_whose_open_remote_node_to_no_server_was_given_up_ends_within_about_a_second(build_dir, how):
    # Read unbuffered (read_line): the import's line and the next may come in one write.
    program = subprocess.Popen([sys.executable, "-c", textwrap.dedent(ENDING_AFTER_AN_OPEN_WITH_NO_SERVER), how],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0,
                               env=dict(os.environ, PYTHONPATH=os.pathsep.join(
                                   filter(None, [str(build_dir / "python"), os.environ.get("PYTHONPATH")]))))
    try:
        assert read_line_after_import(program, timeout=60) == "ending"
        ending = time.monotonic()
        if how == "set up again":
            assert read_line(program, timeout=30) == "set up"
            took = time.monotonic() - ending
        out, err = (text.decode() for text in program.communicate(b"\n", timeout=30))
        if how != "set up again":
            took = time.monotonic() - ending
    finally:
        program.kill()
        program.wait()
    assert program.returncode == 0, err[-600:]
    assert took < 2.0, "%.1f s after the open was given up" % took


def test_open_remote_node_of_a_store_that_does_not_answer(node):
    start = time.monotonic()
    with pytest.raises(ostrel.CallTimeoutError) as error:
        ostrel.open_remote_node(99, "nobody")
    assert str(error.value) == "Store with ID: 99 timed out on content request"
    assert 0.9 < time.monotonic() - start < 3
    assert not hasattr(ostrel, "nobody") and "ostrel.nobody" not in sys.modules
    # Nothing of the failed open stays behind.
    ostrel.open_remote_node(SERVER_ID, "nobody")
    ostrel.close_remote_node("nobody")


def test_close_remote_node_failures_and_reopening(srv):
    for name, text in (("missing", "Specified name doesen't exists!"),
                       ("kestrum", "Specified submodule is not a remote store proxy!"),
                       ("setup_local_node", "Specified submodule is not a remote store proxy!")):
        with pytest.raises(RuntimeError) as error:
            ostrel.close_remote_node(name)
        assert str(error.value) == text
    assert isinstance(ostrel.kestrum, type(ostrel))

    ostrel.close_remote_node("srv")
    assert not hasattr(ostrel, "srv") and "ostrel.srv" not in sys.modules
    with pytest.raises(RuntimeError, match="doesen't exists"):
        ostrel.close_remote_node("srv")
    ostrel.open_remote_node(SERVER_ID, "srv")
    assert ostrel.srv is not srv and sys.modules["ostrel.srv"] is ostrel.srv
    assert ostrel.srv.widget.add(2, 2) == 4
    # The closed submodule's proxies go on working while the node lives.
    assert srv.widget.add(3, 3) == 6


# ---- the node going ------------------------------------------------------------------

def test_a_replaced_node_takes_its_submodules_and_leaves_no_live_proxy(srv, server):
    widget, is_open = srv.widget, srv.is_open
    _, pub, pull = server
    ostrel.setup_local_node(pull, pub, CLIENT_ID + 1)
    assert not hasattr(ostrel, "srv") and "ostrel.srv" not in sys.modules
    assert is_open() is False
    for use in (lambda: widget.add(1, 2), lambda: widget.name, lambda: setattr(widget, "count", 1),
                lambda: widget.get_sensor().get_taps().get()):
        with pytest.raises(ostrel.ConnectionLostError) as error:
            use()
        assert str(error.value) == "Cannot send to a remote object: the node it sends through is closed"
    ostrel.open_remote_node(SERVER_ID, "srv")
    assert ostrel.srv.widget.add(1, 2) == 3


# ---- value types through proxies -------------------------------------------------------

def test_frame_vec2_and_array_members_round_trip_remotely(srv):
    frame = srv.widget.get_frame()
    assert (str(frame.origin), str(frame.hop), frame.table.dimensions) == ("(3,4)", "(-1,2)", [2, 3])
    frame.origin = ostrel.Vec2_unsigned_char(9, 255)
    frame.hop = ostrel.Vec2_int(-2147483648, 7)
    table = ostrel.util.tensor.Array2Int8(3, 2)
    table.values = [-128, 1, 2, 3, 4, 127]
    frame.table = table
    assert (str(frame.origin), str(frame.hop)) == ("(9,255)", "(-2147483648,7)")
    assert (frame.table.dimensions, frame.table.offsets, frame.table.values) == ([3, 2], [2, 1],
                                                                              [-128, 1, 2, 3, 4, 127])
    # The whole record read through the widget shows the same values, its array as nested lists.
    whole = srv.widget.frame
    assert (str(whole.origin), whole.table) == ("(9,255)", [[-128, 1], [2, 3], [4, 127]])


def test_an_inconsistent_array_written_remotely_is_refused_and_the_server_goes_on(srv, server):
    frame = srv.widget.get_frame()
    short = ostrel.util.tensor.Array2Int8(2, 3)
    short.values = [1]
    grown = ostrel.util.tensor.Array2Int8(2, 3)
    grown.dimensions = [4, 4]
    for write in (lambda: setattr(frame, "table", short), lambda: setattr(frame, "table", grown)):
        write()  # a write awaits no answer: the server refuses it and keeps its value
        assert frame.table.dimensions == [2, 3] and frame.table.values == [0] * 6
        assert frame.weights.dimensions == [16, 2, 3, 3]
        assert srv.widget.add(1, 2) == 3
    assert server[0].poll() is None


# ---- bursts, servers that die, observers that leave ------------------------------------

def count_named(module, prefix):
    return sum(1 for name in dir(module) if name.startswith(prefix))


def test_one_call_adding_20000_elements_reaches_two_mirrors_in_full_with_its_answer(srv, server, build_dir):
    count = 20000
    other = mirror_in_another_process(build_dir, server, CLIENT_ID + 5, f"""
        deadline = time.monotonic() + 120
        while count_burst() < {count} and time.monotonic() < deadline:
            time.sleep(0.05)
        print(count_burst(), flush=True)
    """.replace("count_burst()", 'sum(1 for n in dir(ostrel.srv) if n.startswith("burst"))'))
    try:
        # The answer comes after the 20,000 content updates of this mirror: all are applied by now.
        assert srv.registry.add_many("burst", count) == count
        assert count_named(srv, "burst") == count
        other.stdin.write(b"go\n")
        other.stdin.flush()
        assert read_line(other, timeout=150) == str(count)
    finally:
        other.kill()
        other.wait()
    assert srv.burst19999.add(1, 1) == 2


def test_mirrors_stopped_in_a_burst_hold_a_reading_clients_calls_up_for_no_longer_than_one_wait(srv, server):
    """Twelve client processes that mirror the store, stopped (SIGSTOP: a laptop's suspend, a debugger) while
    this client adds 40,000 elements in calls of 1,000: the queue of each fills in the same call, and the
    server gives a full queue a while for room before it passes its subscriber by. Given one after another,
    those waits held each call up for twelve of them (2.4 s), longer than a mirror opened meanwhile waits for
    its content (1 s); a client that reads is held up by them no longer than by one."""
    _, pub, pull = server
    ends = types.SimpleNamespace(pub=pub, pull=pull)
    stopped = servers.calling_clients(ends, [(CLIENT_ID + 40 + k, 1, "0") for k in range(12)])
    try:
        assert srv.registry.observers() == [CLIENT_ID] + [CLIENT_ID + 40 + k for k in range(12)]
        for other in stopped:
            os.kill(other.proc.pid, signal.SIGSTOP)
            os.waitpid(other.proc.pid, os.WUNTRACED)
        took = []
        for k in range(40):
            start = time.monotonic()
            assert srv.registry.add_many("held%d_" % k, 1000) == 1000
            took.append(time.monotonic() - start)
        assert count_named(srv, "held") == 40000
        assert max(took) < 1.0, "a call took %.2f s beside stopped mirrors (the median %.3f s)" % (
            max(took), sorted(took)[len(took) // 2])
    finally:
        for other in stopped:
            os.kill(other.proc.pid, signal.SIGCONT)
            other.close()
    assert srv.widget.add(1, 2) == 3


def test_ctrl_c_ends_a_waiting_proxy_call_at_once_and_its_late_answer_is_let_go(server):
    proc, pub, pull = server
    with OtherClient(pub, pull, CLIENT_ID + 9) as other:
        other.call('store.registry.pause_announced("busy", 4000)')
        assert read_line(proc) == "busy"  # the call is under way on the server
        signalled = time.monotonic()
        other.interrupt()
        assert other.outcome() == ("interrupted", None)
        assert time.monotonic() - signalled < 1, "Ctrl-C waited for the answer"
        # The next call waits behind the pause and gets its own answer, not the pause's.
        other.call("store.registry.pause(7)")
        assert other.outcome() == ("returned", 7)
        other.call("store.widget.add(1, 2)")
        assert other.outcome() == ("returned", 3)


def test_a_killed_server_fails_the_waiting_call_within_seconds_and_closes_the_mirror(srv, server):
    proc = server[0]
    outcome = []

    def slow_call():
        try:
            outcome.append(srv.registry.pause_announced("busy", 60000))
        except ostrel.ConnectionLostError as error:
            outcome.append(str(error))

    caller = threading.Thread(target=slow_call)
    caller.start()
    assert read_line(proc) == "busy"  # the call is under way on the server
    start = time.monotonic()
    proc.kill()
    proc.wait()
    caller.join(timeout=10)
    assert not caller.is_alive() and time.monotonic() - start < 5
    assert outcome == ["The connection to the server node was lost"]
    assert srv.is_open() is False
    with pytest.raises(ostrel.ConnectionLostError, match="The connection to the server node was lost"):
        srv.widget.add(1, 2)


LOST = "The connection to the server node was lost"


def evaluated(other, expression):
    """What the other client's expression gives: its value, or the text it raised."""
    other.call(expression)
    return other.outcome()[1]


def settles(other, expression, expected, timeout=15):
    """Whether the other client's expression comes to give `expected` within the timeout."""
    return wait_until(lambda: evaluated(other, expression) == expected, timeout)


def test_a_frozen_server_fails_the_waiting_call_and_its_mirrors_follow_it_again_once_it_answers(srv, server, capfd):
    """A server stopped past the heartbeat time-out (SIGSTOP, as a VM pause or a debugger does): the
    waiting call fails, the mirrors close, and calls made meanwhile fail without being sent. Once the
    server answers again, each mirror follows it again by itself, in a client that called meanwhile
    and in one that did not, the mirror of a store the server relays too: its calls are answered, it
    shows the store's changes, and nothing that failed was sent again. The mirror of a node that has
    gone meanwhile stays closed, and the log says why."""
    proc, pub, pull = server
    srv.widget.count = 1
    idle_id, gone_id = CLIENT_ID + 1, CLIENT_ID + 2
    with OtherClient(pub, pull, idle_id) as idle, OtherClient(pub, pull, gone_id) as gone:
        # The idle one makes no call while the server is stopped; the other ends before.
        ostrel.open_remote_node(idle_id, "relayed")
        ostrel.open_remote_node(gone_id, "gone")
        gone.proc.stdin.close()
        assert gone.proc.wait(timeout=30) == 0
        assert wait_until(lambda: not ostrel.gone.is_open())
        outcome = []

        def call():
            try:
                outcome.append(srv.widget.add(1, 2))
            except ostrel.ConnectionLostError as error:
                outcome.append(str(error))

        os.kill(proc.pid, signal.SIGSTOP)
        try:
            os.waitpid(proc.pid, os.WUNTRACED)  # until it has stopped
            start = time.monotonic()
            caller = threading.Thread(target=call)
            caller.start()
            # Found out by the node's heartbeats (a second apart, five without answer).
            caller.join(timeout=30)
            assert not caller.is_alive(), "the call still waits for a server that answers nothing"
            assert time.monotonic() - start < 15
            assert outcome == [LOST]
            assert srv.is_open() is False
            with pytest.raises(ostrel.ConnectionLostError, match=LOST):
                srv.widget.count = 99
        finally:
            os.kill(proc.pid, signal.SIGCONT)
        assert wait_until(srv.is_open), "the mirror does not follow the server again"
        assert srv.widget.add(1, 2) == 3
        assert srv.widget.count == 1, "a write refused while the connection was lost reached the server"
        assert outcome == [LOST]
        srv.registry.add("later")
        assert wait_until(lambda: hasattr(srv, "later"))
        assert settles(idle, "store.is_open()", True)
        assert evaluated(idle, "store.widget.add(2, 3)") == 5
        assert settles(idle, "hasattr(store, 'later')", True)
        srv.registry.remove("later")
        assert wait_until(lambda: not hasattr(srv, "later"))
        assert settles(idle, "hasattr(store, 'later')", False)
        assert wait_until(ostrel.relayed.is_open)
        told = ("node %d: the mirror of store %d stays closed: its content did not come once the connection was "
                "back (Node %d cannot be reached: the message was not sent)" % (CLIENT_ID, gone_id, gone_id))
        log = gather_until(lambda: capfd.readouterr().err, lambda errs: told in "".join(errs))
        assert told in "".join(log)
        assert ostrel.gone.is_open() is False
    ostrel.close_remote_node("relayed")
    ostrel.close_remote_node("gone")


@pytest.mark.xfail(reason="libzmq 4.3's engine asserts (!_io_error) in the server once let go on, in most runs")
def test_a_server_stopped_past_the_heartbeat_under_many_calling_threads_goes_on_once_let_go_on(srv, server):
    """A server stopped (SIGSTOP) while 60 threads of a client call it in loops, until the client has given
    the connection up: each thread is told the loss, and once let go on, the server goes on (it neither
    aborts nor stops answering) and the mirror follows it again."""
    proc = server[0]
    threads = 60
    answered = threading.Semaphore(0)
    outcomes = [None] * threads

    def calls(t):
        i = 0
        try:
            while True:
                value = srv.widget.add(t, i)
                if value != t + i:
                    outcomes[t] = "wrong answer %r to add(%d, %d)" % (value, t, i)
                    return
                if i == 0:
                    answered.release()
                i += 1
        except ostrel.ConnectionLostError as error:
            outcomes[t] = str(error)

    callers = [threading.Thread(target=calls, args=(t,)) for t in range(threads)]
    for caller in callers:
        caller.start()
    for _ in range(threads):
        assert answered.acquire(timeout=60)
    os.kill(proc.pid, signal.SIGSTOP)
    try:
        os.waitpid(proc.pid, os.WUNTRACED)
        for caller in callers:
            caller.join(timeout=60)
        assert not any(caller.is_alive() for caller in callers)
        assert outcomes == [LOST] * threads
    finally:
        os.kill(proc.pid, signal.SIGCONT)
    assert wait_until(lambda: srv.is_open() or proc.poll() is not None)
    assert proc.poll() is None, "the server ended with status %s once let go on" % proc.returncode
    assert srv.widget.add(1, 2) == 3


@pytest.mark.xfail(reason="the server's ZeroMQ drops a peer whose heartbeats it cannot read while its input is at its bound, and the calls in flight with it")
def test_calls_sent_while_a_served_call_holds_the_server_past_the_heartbeat_time_out_are_all_answered(srv, server):
    """A served call that holds the server for longer than the heartbeat time-out (8 s), while 60 threads of
    the client each send a call meanwhile: more than the server takes in ahead of its dispatcher from one
    peer. Once the slow call returns, every one of them is answered with its own value; none is lost with
    the connection that the server's ZeroMQ dropped meanwhile (it read nothing from it, the peer's
    heartbeats included)."""
    proc = server[0]
    threads = 60
    outcomes = [None] * threads
    slow = Pending(srv.registry.pause_announced, "busy", 8000)
    assert read_line(proc) == "busy"

    def call(t):
        try:
            outcomes[t] = srv.widget.add(t, 1000)
        except ostrel.ConnectionLostError as error:
            outcomes[t] = str(error)

    callers = [threading.Thread(target=call, args=(t,), daemon=True) for t in range(threads)]
    for caller in callers:
        caller.start()
    assert slow.result(timeout=60) == 8000
    deadline = time.monotonic() + 60
    for caller in callers:
        caller.join(timeout=max(0.0, deadline - time.monotonic()))
    waiting = sum(caller.is_alive() for caller in callers)
    assert waiting == 0, "%d of %d calls still wait for their answer" % (waiting, threads)
    assert outcomes == [t + 1000 for t in range(threads)]


def test_clients_stopped_past_the_heartbeat_follow_their_server_again_once_they_run(srv, server):
    """Client processes stopped (SIGSTOP) until their server has taken them for gone, one of them in
    the middle of its calls, the other idle: once they run again, the calls that fail do so for the
    lost connection, and then their calls are answered and their mirrors follow the store again."""
    _, pub, pull = server
    busy_id, idle_id = CLIENT_ID + 1, CLIENT_ID + 2
    ends = types.SimpleNamespace(pub=pub, pull=pull)
    slow_add = "(__import__('time').sleep(0.02), store.widget.add(i, 1))[1]"
    with CallingClient(ends, busy_id, 1, slow_add) as busy, OtherClient(pub, pull, idle_id) as idle:
        busy.start()
        busy.wait_for(5)
        assert srv.registry.observers() == [CLIENT_ID, busy_id, idle_id]
        for other in (busy, idle):
            os.kill(other.proc.pid, signal.SIGSTOP)
        try:
            # The server's heartbeats find them out: it takes them for gone.
            assert wait_until(lambda: srv.registry.observers() == [CLIENT_ID], timeout=30)
            before = len(busy.outcomes())
        finally:
            for other in (busy, idle):
                os.kill(other.proc.pid, signal.SIGCONT)
        # Each asks for the store's content again, and observes it again.
        assert wait_until(lambda: srv.registry.observers() == [CLIENT_ID, busy_id, idle_id], timeout=30)
        assert settles(idle, "store.is_open()", True)
        assert evaluated(idle, "store.widget.add(2, 3)") == 5
        srv.registry.add("later")
        assert settles(idle, "hasattr(store, 'later')", True)
        after = busy.wait_for(len(busy.outcomes()) + 10)[before:]
        assert {value for word, _, value in after if word == "raised"} <= {LOST}, after
        assert all(word == "returned" for word, _, _ in after[-10:]), after[-10:]


# Proxies reached through hops, kept in variables: the widget's sensor, its taps through it, a sensor taken
# with an argument, and through a hop of a hop; each with what it reads while the server is the same one.
KEPT_HOPS = "(store.widget.get_sensor(), store.widget.get_sensor().get_taps(), store.widget.sensor_at(0), " \
            "store.widget.get_sensor().self())"


def kept_hops_read(kept):
    sensor, taps, at, itself = kept
    return [sensor.get_rate(), taps.get(), at.scaled(2), itself.label, itself.self().get_rate()]


HOPS_READ = [10, [0.5, 0.25], 20, "sensor", 10]


def test_hop_proxies_kept_across_a_pause_of_the_server_past_the_heartbeat_go_on(srv, server):
    """The server stopped past the heartbeat time-out (SIGSTOP: a VM paused, a debugger): the mirror closes
    and follows the store again once the server answers, and every proxy kept from before goes on, those
    reached through hops too: the server is the same one, so what they lead to is what they were taken for."""
    proc, _, _ = server
    kept = eval(KEPT_HOPS, {"store": srv})
    assert kept_hops_read(kept) == HOPS_READ
    os.kill(proc.pid, signal.SIGSTOP)
    try:
        os.waitpid(proc.pid, os.WUNTRACED)
        assert wait_until(lambda: not srv.is_open()), "no loss was found"
    finally:
        os.kill(proc.pid, signal.SIGCONT)
    assert wait_until(srv.is_open), "the mirror does not follow the server again"
    assert kept_hops_read(kept) == HOPS_READ
    kept[0].set_rate(12)
    assert (srv.widget.get_sensor().get_rate(), kept[2].get_rate()) == (12, 12)


def test_hop_proxies_kept_by_a_client_paused_past_the_heartbeat_go_on_once_it_runs(srv, server):
    """A client process stopped (SIGSTOP: a laptop's suspend) until its server has taken it for gone: once it
    runs again, it finds the connection lost, follows the store again, and the proxies it kept, those reached
    through hops too, go on."""
    _, pub, pull = server
    paused = CLIENT_ID + 8
    with OtherClient(pub, pull, paused) as other:
        assert evaluated(other, "setattr(ostrel, 'kept', %s)" % KEPT_HOPS) is None
        assert evaluated(other, "[k.get_rate() for k in ostrel.kept[::2]]") == [10, 10]
        os.kill(other.proc.pid, signal.SIGSTOP)
        try:
            os.waitpid(other.proc.pid, os.WUNTRACED)
            assert wait_until(lambda: paused not in srv.registry.observers(), timeout=30), "no loss was found"
        finally:
            os.kill(other.proc.pid, signal.SIGCONT)
        # Back: it asks for the store's content again, which makes it an observer again.
        assert wait_until(lambda: paused in srv.registry.observers(), timeout=30)
        assert settles(other, "store.is_open()", True)
        assert evaluated(other, "[ostrel.kept[0].get_rate(), ostrel.kept[1].get(), ostrel.kept[2].scaled(2), "
                                "ostrel.kept[3].label, ostrel.kept[3].self().get_rate()]") == HOPS_READ


def test_clients_under_one_node_id_each_follow_the_store_whichever_of_them_leaves_or_starts_again(srv, server):
    """Client processes under one node id (the same program started more than once): the server sends
    each of them what it sends to the id, so each follows the store, also after another of them closed
    its mirror and ended, or was killed; one started again under the id follows it too, and its calls
    are answered."""
    _, pub, pull = server
    shared = CLIENT_ID + 3
    with OtherClient(pub, pull, shared) as first, OtherClient(pub, pull, shared) as second, \
            OtherClient(pub, pull, shared) as third:
        for name, other in zip("abc", (first, second, third)):
            other.call(f"store.registry.add({name!r})")
            assert other.outcome()[0] == "returned"
        for other in (first, second, third):
            assert settles(other, "[hasattr(store, n) for n in 'abc']", [True] * 3)
        # The first closes its mirror and ends.
        first.proc.stdin.close()
        assert first.proc.wait(timeout=30) == 0
        assert evaluated(second, "store.registry.remove('b')") is True
        assert evaluated(third, "store.registry.remove('c')") is True
        for other in (second, third):
            assert settles(other, "[hasattr(store, n) for n in 'abc']", [True, False, False])
        # The second is killed, and the program is started again under the id.
        second.close()
        with OtherClient(pub, pull, shared) as again:
            assert evaluated(again, "store.widget.add(40, 2)") == 42
            srv.registry.add("d")
            for other in (third, again):
                assert settles(other, "hasattr(store, 'd')", True)
            srv.registry.remove("a")
            for other in (third, again):
                assert settles(other, "hasattr(store, 'a')", False)
                assert evaluated(other, "store.widget.add(1, 1)") == 2
    assert wait_until(lambda: srv.registry.observers() == [CLIENT_ID])


def test_a_client_started_again_under_its_id_while_the_old_one_still_seems_connected_works(srv, server):
    """The program started again under its node id while its old process is held up (its connection
    still open, not yet found gone): the new one's calls are answered and it follows the store, also once
    the old one is killed and the server has taken it for gone."""
    _, pub, pull = server
    shared = CLIENT_ID + 4
    with OtherClient(pub, pull, shared) as old:
        os.kill(old.proc.pid, signal.SIGSTOP)
        with OtherClient(pub, pull, shared) as again:
            assert evaluated(again, "store.widget.add(40, 2)") == 42
            srv.registry.add("x")
            assert settles(again, "hasattr(store, 'x')", True)
            old.close()  # SIGKILL ends a stopped process too
            srv.registry.remove("x")
            assert settles(again, "hasattr(store, 'x')", False)
            assert wait_until(lambda: srv.registry.observers() == [CLIENT_ID, shared])
            srv.registry.add("y")
            assert settles(again, "hasattr(store, 'y')", True)
            assert evaluated(again, "store.is_open()") is True
        srv.registry.remove("y")
    assert wait_until(lambda: srv.registry.observers() == [CLIENT_ID])


def test_a_process_that_sets_its_node_up_again_under_its_id_is_not_taken_for_two(server, capfd):
    """A notebook's set-up cell run again and again: setup_local_node under the same node id, and the mirror
    opened again, once while a call of another thread still holds the node being replaced (an open_remote_node
    that waits for a store nobody answers for), so that the server has both nodes subscribed at once. It takes
    the process for one client (its log says nothing of more than one process under the id, up to a warning
    of a refused call made after), the mirror follows the store and each call is answered once; a second
    process under the id is told apart still: the server warns of it once."""
    _, pub, pull = server
    shared = CLIENT_ID + 6
    warning = "more than one process is connected under node id %d: each process should have a node id" % shared
    marker = "refused: no sensor 1"
    capfd.readouterr()
    outcome = []

    begins = threading.Event()

    def hold():
        begins.set()
        try:
            ostrel.open_remote_node(42, "nowhere")
        except RuntimeError as error:
            outcome.append(str(error))

    holder = threading.Thread(target=hold)
    switching = sys.getswitchinterval()
    try:
        for n in range(3):
            if n == 1:
                # The thread keeps the interpreter lock from its start until its call lets it go to wait, once it
                # holds the node: nothing asks it to let go meanwhile.
                sys.setswitchinterval(1000)
                try:
                    holder.start()
                    begins.wait()  # returns once the holder lets the lock go: in its call's wait
                finally:
                    sys.setswitchinterval(switching)
            ostrel.setup_local_node(pull, pub, shared)
            # Under names of their own: the node replaced while held keeps its submodules until it goes.
            ostrel.open_remote_node(SERVER_ID, "cell%d" % n)
            cell = getattr(ostrel, "cell%d" % n)
            assert cell.widget.add(n, 2) == n + 2
        assert holder.is_alive(), outcome
        with pytest.raises(RuntimeError, match="^no sensor 1$"):
            cell.widget.sensor_at(1).get_rate()
        log = "".join(gather_until(lambda: capfd.readouterr().err, lambda errs: marker in "".join(errs)))
        assert marker in log and warning not in log, log
        holder.join(timeout=30)
        assert outcome == ["Store with ID: 42 timed out on content request"]
        assert not hasattr(ostrel, "cell0"), "the held node's submodule stays once it has gone"
        cell.registry.add("later")
        assert wait_until(lambda: hasattr(cell, "later"))
        assert cell.later.add(3, 4) == 7
        assert shared in cell.registry.observers()
        with OtherClient(pub, pull, shared) as other:
            assert evaluated(other, "store.widget.add(2, 2)") == 4
            log = "".join(gather_until(lambda: capfd.readouterr().err, lambda errs: warning in "".join(errs)))
            assert log.count(warning) == 1, log
            assert cell.widget.add(1, 1) == 2
    finally:
        sys.setswitchinterval(switching)
        if holder.is_alive():
            holder.join(timeout=30)
        if hasattr(ostrel, "cell2"):
            ostrel.close_remote_node("cell2")


def test_a_server_paused_for_less_than_the_heartbeat_time_out_loses_nothing(srv, server, capfd):
    """A server stopped for 3 s (the time-out is 5 s) and resumed: the call made meanwhile is answered,
    the mirror stays open all along, and nothing is told as lost."""
    proc = server[0]
    capfd.readouterr()
    os.kill(proc.pid, signal.SIGSTOP)
    try:
        os.waitpid(proc.pid, os.WUNTRACED)
        pending = Pending(srv.widget.add, 1, 2)
        deadline = time.monotonic() + 3  # the pause itself
        while time.monotonic() < deadline:
            assert srv.is_open() is True
            time.sleep(0.05)
        assert not pending.done()
    finally:
        os.kill(proc.pid, signal.SIGCONT)
    assert pending.result() == 3
    assert srv.is_open() is True and srv.widget.add(2, 2) == 4
    assert "the server at" not in capfd.readouterr().err


def test_a_mirror_closed_while_it_is_asked_for_again_is_left_alone_by_that_round(srv, server, build_dir):
    """A server started again on its endpoints: each closed mirror asks for its store again, and that
    of a node the server cannot reach yet asks for its heartbeat time-out. Closed meanwhile and opened
    again once that node is back, the new mirror stays open after the old round's time has passed; the
    server's own mirror follows it too."""
    proc, pub, pull = server
    relayed_id = CLIENT_ID + 5
    again = None
    with OtherClient(pub, pull, relayed_id) as relayed:
        ostrel.open_remote_node(relayed_id, "relayed")
        proc.kill()
        proc.wait()
        assert wait_until(lambda: not srv.is_open() and not ostrel.relayed.is_open())
        relayed.close()
        try:
            again = subprocess.Popen([str(build_dir / "bin" / "kestrum-test-server"), pub, pull, str(SERVER_ID)],
                                     stdout=subprocess.PIPE)
            assert read_line(again).startswith("ready")
            assert wait_until(srv.is_open, timeout=20)
            # The round for the relayed store goes on: its node is not there.
            assert ostrel.relayed.is_open() is False
            ostrel.close_remote_node("relayed")
            round_over = time.monotonic() + 6  # the heartbeat time-out, with a second to spare
            with OtherClient(pub, pull, relayed_id):
                ostrel.open_remote_node(relayed_id, "relayed")
                while time.monotonic() < round_over:
                    assert ostrel.relayed.is_open() is True
                    time.sleep(0.05)
                ostrel.close_remote_node("relayed")
            assert srv.widget.add(2, 3) == 5
        finally:
            if again is not None and again.poll() is None:
                again.terminate()
                assert again.wait(timeout=10) == 0


SWAPPING_SERVER = textwrap.dedent("""
    import sys
    import ostrel
    from ostrel import graph
    pub, pull, elements = sys.argv[1], sys.argv[2], sys.argv[3]
    node = ostrel.OstrelNode(pub, pull, %d)
    made = {"graph": graph.EventFilterGraph, "counter": ostrel.EventCounterSink_camera_event_dvs_event}
    for element in elements.split(","):  # numbered in this order
        name, kind = element.split(":")
        node.serve(name, made[kind]())
    print("ready", node.sender_endpoint(), node.receiver_endpoint(), flush=True)
    sys.stdin.read()
    del node
    """ % SERVER_ID)

GONE = ("Store %d no longer has the element \"x\" of type graph::EventFilterGraph that this proxy was made for "
        "(object %d; its server was started again with other content, or it went): take the proxy from the mirror "
        "again")


def start_swapping_server(script, started, elements, pub="tcp://127.0.0.1:*", pull="tcp://127.0.0.1:*"):
    """The server with these elements: (process, pub, pull); the first binds ports of the system's choice."""
    # Unbuffered: a line read must not take the next one (the ready line, after the import's) out of
    # select's sight.
    proc = subprocess.Popen([sys.executable, str(script), pub, pull, elements], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)
    started.append(proc)
    errors = servers.StartErrors(proc)
    printed = []
    line = servers.ready_line(proc)
    while line and not line.startswith("ready "):  # what the import prints
        printed.append(line)
        line = servers.ready_line(proc)
    if not line:
        pytest.fail("the swapping server did not start: " + errors.report(printed, servers.READY_TIMEOUT))
    _, pub, pull = line.split()
    return proc, pub, pull


# What the server serves, in order, before and after it is started again: another element of the
# same type at x's object, another type under x's name there, another name and type there, and the
# same content again (x is the same element: its proxy goes on).
@pytest.mark.parametrize("before, after", [
    ("x:graph,y:graph", "y:graph,x:graph"),
    ("x:graph,y:graph", "x:counter,y:graph"),
    ("x:graph,y:graph", "y:counter,x:graph"),
    ("x:graph,y:graph", "x:graph,y:graph"),
])
def test_a_proxy_of_an_element_the_restarted_server_no_longer_has_there_reaches_nothing(tmp_path, before, after):
    """A server killed and started again on its endpoints with other content: the mirror follows the
    new content, and a proxy taken from it before the loss, whose element's object is now another
    one, reaches nothing: it raises, saying to take the proxy from the mirror again, and that other
    element is left as it was. Taken again, the proxy reaches its element."""
    script = tmp_path / "swapping_server.py"
    script.write_text(SWAPPING_SERVER)
    started = []

    def start(elements, pub="tcp://127.0.0.1:*", pull="tcp://127.0.0.1:*"):
        return start_swapping_server(script, started, elements, pub, pull)

    first, pub, pull = start(before)
    try:
        ostrel.setup_local_node(pull, pub, CLIENT_ID)
        ostrel.open_remote_node(SERVER_ID, "swapped")
        old_x = ostrel.swapped.x
        x_object = old_x.get_store_reference().obj_id
        assert old_x.has_node(0) is False
        first.kill()
        first.wait()
        assert wait_until(lambda: not ostrel.swapped.is_open())
        servers.started_again(lambda: start(after, pub, pull))
        assert wait_until(ostrel.swapped.is_open)
        (at_x,) = [e.split(":") for e in after.split(",")
                   if getattr(ostrel.swapped, e.split(":")[0]).get_store_reference().obj_id == x_object]
        there = getattr(ostrel.swapped, at_x[0])
        if at_x == ["x", "graph"]:
            old_x.add_filter_node("VantorEventStreamer")
            assert ostrel.swapped.x.has_node(0) is True
            return
        for call in (lambda: old_x.add_filter_node("VantorEventStreamer"), lambda: old_x.has_node(0)):
            with pytest.raises(RuntimeError) as error:
                call()
            assert str(error.value) == GONE % (SERVER_ID, x_object)
            # Its server is there: the proxy is what is out of date.
            assert not isinstance(error.value, (ConnectionError, TimeoutError))
        if at_x[1] == "graph":
            assert there.has_node(0) is False, "a call through the old proxy of \"x\" changed \"y\""
        else:
            assert there.get_count() == 0
        # Taken from the mirror again, the proxy reaches its element.
        new_x = ostrel.swapped.x
        if "x:graph" in after:
            new_x.add_filter_node("VantorEventStreamer")
            assert new_x.has_node(0) is True
        else:
            assert new_x.get_count() == 0
        # Its mirror closed, a proxy not found since the loss still reaches nothing, and one taken since reaches
        # nothing either: the program closed its mirror.
        ostrel.close_remote_node("swapped")
        with pytest.raises(RuntimeError, match="The mirror that this proxy of \"x\" was taken from is closed"):
            old_x.has_node(0)
        with pytest.raises(ostrel.ConnectionLostError, match="The mirror of store 1 was closed by close_remote_node"):
            new_x.has_node(0) if "x:graph" in after else new_x.get_count()
    finally:
        if hasattr(ostrel, "swapped"):
            ostrel.close_remote_node("swapped")
        for proc in started:
            if proc.poll() is None:
                proc.stdin.close()
                proc.wait(timeout=20)


def test_a_hop_proxy_kept_across_a_restart_is_refused_where_its_element_does_not_fix_what_it_leads_to(tmp_path):
    """A graph's node, reached through a hop (x.get_node(0)), is whatever the graph holds under that node id:
    once the server was killed and started again with the same content, the kept graph proxy goes on (its
    element has its name, type and object), but the kept node proxy raises and says to take it again, though
    the graph started again holds a node of that id and type too; taken again, it reaches that node."""
    script = tmp_path / "swapping_server.py"
    script.write_text(SWAPPING_SERVER)
    started = []
    first, pub, pull = start_swapping_server(script, started, "x:graph")
    try:
        ostrel.setup_local_node(pull, pub, CLIENT_ID)
        ostrel.open_remote_node(SERVER_ID, "swapped")
        x = ostrel.swapped.x
        node = x.get_node(x.add_filter_node("VantorEventStreamer"))
        assert node.get_dropped_events() == 0
        first.kill()
        first.wait()
        assert wait_until(lambda: not ostrel.swapped.is_open())
        servers.started_again(lambda: start_swapping_server(script, started, "x:graph", pub, pull))
        assert wait_until(ostrel.swapped.is_open)
        assert x.add_filter_node("VantorEventStreamer") == 0
        with pytest.raises(RuntimeError) as error:
            node.get_dropped_events()
        assert str(error.value) == (
            "The proxy of \"x\".get_node(0) was taken before the mirror of store %d took in the store's content "
            "again (its server was started again, the connection was lost, or the mirror was opened again since), "
            "and what it leads to may be another object now: take it again from the element's proxy" % SERVER_ID)
        assert x.get_node(0).get_dropped_events() == 0
    finally:
        if hasattr(ostrel, "swapped"):
            ostrel.close_remote_node("swapped")
        for proc in started:
            if proc.poll() is None:
                proc.stdin.close()
                proc.wait(timeout=20)


# A server that serves one more element for each line on its standard input (its observers get a content
# update), and a client whose threads call the proxies "x" and "y" it took once, over and over; its line
# "hold" keeps the interpreter lock until the next byte on its standard input (a read through ctypes.PyDLL
# lets nothing else run).
SERVING_SERVER = textwrap.dedent("""
    import sys
    import ostrel
    from ostrel import graph
    node = ostrel.OstrelNode(sys.argv[1], sys.argv[2], %d)
    kept = [graph.EventFilterGraph() for _ in sys.argv[3].split(",")]
    for name, element in zip(sys.argv[3].split(","), kept):
        node.serve(name, element)
    print("ready", node.sender_endpoint(), node.receiver_endpoint(), flush=True)
    for line in sys.stdin:
        kept.append(graph.EventFilterGraph())
        node.serve(line.strip(), kept[-1])
        print("served", flush=True)
    """ % SERVER_ID)

HOLDING_CLIENT = textwrap.dedent("""
    import ctypes, sys, threading, ostrel
    ostrel.setup_local_node(sys.argv[2], sys.argv[1], %d)
    ostrel.open_remote_node(%d, "held")
    proxies = [ostrel.held.x, ostrel.held.y]
    stop = threading.Event()
    def call(proxy):
        while not stop.is_set():
            try:
                proxy.add_filter_node("VantorEventStreamer")
            except RuntimeError:
                pass
    threads = [threading.Thread(target=call, args=(proxies[t %% 2],)) for t in range(8)]
    for t in threads:
        t.start()
    print("calling", flush=True)
    for line in sys.stdin:
        word = line.split()
        if word[0] == "hold":
            print("holding", flush=True)
            ctypes.PyDLL(None).read(0, ctypes.create_string_buffer(1), 1)
            print("let go", flush=True)
        elif word[0] == "open?":
            print(ostrel.held.is_open(), flush=True)
    stop.set()
    for t in threads:
        t.join()
    """ % (CLIENT_ID, SERVER_ID))


def test_calls_through_a_client_whose_dispatcher_was_held_through_a_restart_reach_nothing_there_now(tmp_path):
    """A client's dispatcher held up (a content update waits for the interpreter lock, which another thread
    keeps) while its server is killed and started again on its endpoints with "x" and "y" swapped; its
    threads go on calling the proxies they took before. None of their calls reaches the server started
    again: neither of its elements gets a node."""
    server_script, client_script = tmp_path / "serving_server.py", tmp_path / "holding_client.py"
    server_script.write_text(SERVING_SERVER)
    client_script.write_text(HOLDING_CLIENT)
    started = []

    def start(elements, pub="tcp://127.0.0.1:*", pull="tcp://127.0.0.1:*"):
        proc = subprocess.Popen([sys.executable, str(server_script), pub, pull, elements], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0, **servers.OWN_GROUP)
        started.append(proc)
        errors = servers.StartErrors(proc)
        printed = []
        line = servers.ready_line(proc)
        while line and not line.startswith("ready "):  # what the import prints
            printed.append(line)
            line = servers.ready_line(proc)
        if not line:
            pytest.fail("the serving server did not start: " + errors.report(printed, servers.READY_TIMEOUT))
        _, pub, pull = line.split()
        return proc, pub, pull

    server, pub, pull = start("x,y")
    ostrel.setup_local_node(pull, pub, CLIENT_ID + 1)
    client = None
    try:
        for round_ in range(4):
            # Unbuffered, as the server: "calling" may come in one write with the import's line (see servers.read_line).
            client = subprocess.Popen([sys.executable, str(client_script), pub, pull], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, bufsize=0, env=buffered_environment(),
                                      **servers.OWN_GROUP)
            line = servers.ready_line(client)
            while line and line != "calling":  # what the import prints
                line = servers.ready_line(client)
            assert line == "calling"
            client.stdin.write(b"hold\n")
            assert servers.ready_line(client) == "holding"
            # The content update that reaches the client's dispatcher now waits for the lock.
            server.stdin.write(b"z\n")
            server.stdin.flush()
            assert servers.ready_line(server) == "served"
            server.kill()
            server.wait()
            server, _, _ = servers.started_again(lambda: start("y,x" if round_ % 2 == 0 else "x,y", pub, pull))
            ostrel.open_remote_node(SERVER_ID, "fresh")
            # Its sockets reach the new server while its dispatcher still waits for the lock.
            client.stdin.write(b"\n")
            assert servers.ready_line(client, 30) == "let go"

            def reopened():
                client.stdin.write(b"open?\n")
                return servers.ready_line(client, 30) == "True"

            assert wait_until(reopened)
            client.stdin.close()
            assert client.wait(timeout=60) == 0
            reached = [name for name in ("x", "y") if getattr(ostrel.fresh, name).has_node(0)]
            assert reached == [], "round %d: a call for the server that went reached the one started again" % round_
            ostrel.close_remote_node("fresh")
    finally:
        if hasattr(ostrel, "fresh"):
            ostrel.close_remote_node("fresh")
        if client is not None and client.poll() is None:
            client.kill()
            client.wait()
        for proc in started:
            if proc.poll() is None:
                proc.stdin.close()
                proc.wait(timeout=20)


def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


def test_mirrors_and_connections_that_come_and_go_leave_no_descriptor_open(node, build_dir):
    """The node keeps a duplicate of its connection's descriptor to tell how it broke: opening and
    closing a mirror 200 times, a server killed and started again on its endpoints 5 times, and the
    node set up again 20 times leave the process with the descriptors it had."""
    proc, pub, pull = node
    ostrel.open_remote_node(SERVER_ID, "srv")
    ostrel.close_remote_node("srv")
    before = open_descriptors()
    for _ in range(200):
        ostrel.open_remote_node(SERVER_ID, "srv")
        ostrel.close_remote_node("srv")
    assert open_descriptors() == before
    ostrel.open_remote_node(SERVER_ID, "srv")
    servers = [proc]
    try:
        for _ in range(5):
            servers[-1].kill()
            servers[-1].wait()
            assert wait_until(lambda: ostrel.srv.is_open() is False)
            servers.append(subprocess.Popen([str(build_dir / "bin" / "kestrum-test-server"), pub, pull,
                                             str(SERVER_ID)], stdout=subprocess.PIPE))
            assert read_line(servers[-1]).startswith("ready")
            assert wait_until(ostrel.srv.is_open, timeout=20)
            assert ostrel.srv.widget.add(1, 1) == 2
        ostrel.close_remote_node("srv")
        # Each server started here has its standard output open in this process; the first one's standard
        # error, passed on while it ran (servers.StartErrors), is closed.
        before += len(servers) - 1 - (proc.stderr is not None)
        assert wait_until(lambda: open_descriptors() == before), (open_descriptors(), before)
        for _ in range(20):
            ostrel.setup_local_node(pull, pub, CLIENT_ID)
            ostrel.open_remote_node(SERVER_ID, "srv")
            assert ostrel.srv.widget.add(1, 2) == 3
            ostrel.close_remote_node("srv")
        ostrel.setup_local_node(pull, pub, CLIENT_ID)
        assert wait_until(lambda: open_descriptors() == before), (open_descriptors(), before)
    finally:
        for again in servers[1:]:
            if again.poll() is None:
                again.terminate()
                assert again.wait(timeout=10) == 0


def reopened(name):
    try:
        ostrel.open_remote_node(SERVER_ID, name)
        return True
    except ostrel.CallTimeoutError as error:  # until the connection is back
        assert str(error) == "Store with ID: 1 timed out on content request"
        return False


def test_a_server_that_comes_back_is_mirrored_again(srv, server, build_dir):
    proc, pub, pull = server
    proc.kill()
    proc.wait()
    assert wait_until(lambda: srv.is_open() is False)
    again = subprocess.Popen([str(build_dir / "bin" / "kestrum-test-server"), pub, pull, str(SERVER_ID)],
                             stdout=subprocess.PIPE)
    try:
        assert read_line(again).startswith("ready")
        # The mirror follows the new server by itself; closed and opened again, it mirrors it too.
        assert wait_until(srv.is_open, timeout=20)
        assert srv.widget.add(2, 3) == 5
        ostrel.close_remote_node("srv")

        def reopened():
            try:
                ostrel.open_remote_node(SERVER_ID, "srv")
                return True
            except ostrel.CallTimeoutError as error:  # until the connection is back
                assert str(error) == "Store with ID: 1 timed out on content request"
                return False

        assert wait_until(reopened, timeout=20)
        assert ostrel.srv.is_open() and ostrel.srv.widget.add(2, 3) == 5
    finally:
        again.terminate()
        assert again.wait(timeout=5) == 0


def test_closing_a_mirror_releases_the_calls_waiting_on_its_store(srv, server):
    proc = server[0]
    registry, outcome = srv.registry, []

    def slow_call():
        try:
            outcome.append(registry.pause_announced("closing", 3000))
        except ostrel.ConnectionLostError as error:
            outcome.append(str(error))

    caller = threading.Thread(target=slow_call)
    caller.start()
    assert read_line(proc) == "closing"
    start = time.monotonic()
    ostrel.close_remote_node("srv")
    caller.join(timeout=10)
    assert not caller.is_alive() and time.monotonic() - start < 2
    assert outcome == ["The remote store was closed before the answer came"]
    # The server finishes the call, and closes normally.
    proc.terminate()
    assert proc.wait(timeout=10) == 0


def test_clients_that_close_their_mirror_or_node_or_die_stop_being_observers(srv, server, build_dir):
    assert srv.registry.observers() == [CLIENT_ID]
    ostrel.close_remote_node("srv")
    assert wait_until(lambda: observers_of(server) == [])

    # Another process mirrors the store, then is killed without closing anything.
    other = mirror_in_another_process(build_dir, server, CLIENT_ID + 3)
    assert observers_of(server) == [CLIENT_ID + 3]
    other.kill()
    other.wait()
    assert wait_until(lambda: observers_of(server) == [])

    # This process's node is replaced: its observing ends with it.
    ostrel.open_remote_node(SERVER_ID, "srv")
    registry = ostrel.srv.registry
    assert registry.observers() == [CLIENT_ID]
    _, pub, pull = server
    ostrel.setup_local_node(pull, pub, CLIENT_ID + 1)
    ostrel.open_remote_node(SERVER_ID, "again")
    assert wait_until(lambda: ostrel.again.registry.observers() == [CLIENT_ID + 1])


def test_a_stopped_server_and_client_stay_stopped_when_the_group_of_their_test_is_orphaned(build_dir):
    """The kernel hangs up every process of a group that is orphaned while one of them is stopped: when
    the shell that ran the tests in the background exits while a test has its server or another client
    stopped, one in the test's group would end, and a stopped server be told as closed. Here a stand-in
    for the shell leads a group of its own and ends once the test's stand-in, in that group, has stopped
    a server and clients of both kinds that it started as the tests start them."""
    frozen_r, frozen_w = os.pipe()
    go_r, go_w = os.pipe()
    told_r, told_w = os.pipe()
    test = f"""
        import os, pathlib, signal, sys, types
        sys.path.insert(0, {str(HELPERS)!r})
        import servers
        # The hang-up of an orphaned group would end the test's stand-in too.
        signal.signal(signal.SIGHUP, lambda *_: None)

        def stopped(proc):
            pid, _ = os.waitpid(proc.pid, os.WNOHANG | os.WCONTINUED)
            if pid:
                return False
            # Nothing to tell yet may also be a hang-up under way: the kernel's own word on its state.
            with open(f"/proc/{{proc.pid}}/stat") as stat:
                return stat.read().rpartition(")")[2].split()[0] == "T"

        proc, pub, pull = servers.start_server(pathlib.Path({str(build_dir)!r}))
        other = servers.OtherClient(pub, pull, {CLIENT_ID + 20})
        calling = servers.CallingClient(types.SimpleNamespace(pub=pub, pull=pull), {CLIENT_ID + 21}, 1, "0")
        started = (proc, other.proc, calling.proc)
        for each in started:
            os.kill(each.pid, signal.SIGSTOP)
            os.waitpid(each.pid, os.WUNTRACED)
        os.write({frozen_w}, b"f")
        # Once the shell's stand-in has ended (or the test gave up).
        told = "".join("s" if stopped(each) else "h" for each in started) if os.read({go_r}, 1) else "w"
        for each in started:
            try:
                os.kill(each.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        os.write({told_w}, told.encode())
    """
    shell = f"""
        import os, subprocess, sys
        os.setpgid(0, 0)  # a group of its own in the test's session, as the shell leads
        subprocess.Popen([sys.executable, "-c", {textwrap.dedent(test)!r}], pass_fds=({frozen_w}, {go_r}, {told_w}))
        os._exit(0 if os.read({frozen_r}, 1) == b"f" else 3)
    """
    try:
        stand_in = subprocess.Popen([sys.executable, "-c", textwrap.dedent(shell)],
                                    pass_fds=(frozen_r, frozen_w, go_r, told_w))
        assert stand_in.wait(timeout=120) == 0, "the server and the clients were not stopped"
        os.write(go_w, b"g")
        ready, _, _ = select.select([told_r], [], [], 60)
        assert ready and os.read(told_r, 3) == b"sss"  # "h": let go on or ended
    finally:
        for fd in (frozen_r, frozen_w, go_r, go_w, told_r, told_w):
            os.close(fd)


@pytest.mark.parametrize("ending", [signal.SIGKILL, signal.SIGTERM])
def test_a_server_started_by_a_test_process_ends_with_it_however_it_ends(build_dir, ending):
    """A test server runs out of the test runner's process group, where a signal to that group (a CI
    job's end, timeout(1)) does not reach it: it must end when the process that started it is killed."""
    if not servers.ENDS_WITH_STARTER:
        pytest.skip("no setpriv here to tie a server to the process that starts it")
    code = f"""
        import os, pathlib, signal, sys
        sys.path.insert(0, {str(HELPERS)!r})
        import servers
        proc, _, _ = servers.start_server(pathlib.Path({str(build_dir)!r}))
        print(proc.pid, flush=True)
        sys.stdin.readline()
        os.kill(os.getpid(), {int(ending)})
    """
    runner = subprocess.Popen([sys.executable, "-c", textwrap.dedent(code)], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, bufsize=0)
    line = read_line(runner, timeout=60)
    while not line.isdigit():  # what the imports print
        line = read_line(runner, timeout=60)
    # Taken while the runner, its parent, still waits: the server's pid cannot be another's yet.
    server = pidfd_open(int(line))
    try:
        runner.stdin.write(b"go\n")
        runner.stdin.flush()
        assert runner.wait(timeout=60) == -ending
        ended, _, _ = select.select([server], [], [], 60)
        assert ended, "the server outlived the process that started it"
    finally:
        if not select.select([server], [], [], 0)[0]:
            pidfd_kill(server)
        os.close(server)
