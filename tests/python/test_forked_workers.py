"""Worker processes of a program that has a node, against kestrum-test-server in its own process.

A child forked after the node was set up (os.fork, multiprocessing's and ProcessPoolExecutor's fork
start method) has the parent's node without its threads: it must end normally, refuse calls through
what it inherited with a text that says what to do, and work with a node of its own. Each program
runs in a process group of its own, killed whole where it does not end in time, so a child that hangs
fails its test instead of hanging the run.
"""
import os
import signal
import subprocess
import sys
import textwrap

import pytest

from servers import SERVER_ID, running_server

CLIENT_ID = 30
ENDS_WITHIN = 60  # seconds, for a program that takes about two on a quiet machine
INHERITED = ("Cannot send to a remote object: its node was set up before this process was forked from its parent, "
             "whose connections and threads it needs; set up a node of this process's own (setup_local_node with a "
             "node id of its own), or start worker processes with the spawn or forkserver start method")

# Set up as the README says; every child's lines go to the same standard output, flushed.
PROLOGUE = """
    import os, sys, time, warnings
    sys.path.insert(0, {path!r})
    # Python 3.12 and later warn of a fork in a process with threads (the node's).
    warnings.filterwarnings("ignore", "This process .* is multi-threaded", DeprecationWarning)
    import ostrel
    import ostrel_fixtures
    PULL, PUB = {pull!r}, {pub!r}

    def own_node(node_id):
        ostrel.setup_local_node(PULL, PUB, node_id)
        ostrel.open_remote_node({server}, "srv")

    # A child's exit status, or minus the signal that ended it (os.waitstatus_to_exitcode, before 3.9).
    def ended(status):
        return os.WEXITSTATUS(status) if os.WIFEXITED(status) else -os.WTERMSIG(status)

    def outcome(call):
        try:
            return call()
        except Exception as error:
            return "%s: %s" % (type(error).__name__, error)

    # What the parent sees of its node once its children are done: they closed nothing of the
    # parent's and told the server nothing, so its calls are answered, it is still an observer of
    # the server's store, and content updates still come.
    def parent_sees():
        name = "after{node}_0"
        ostrel.srv.registry.add_many(name[:-1], 1)
        deadline = time.monotonic() + 20
        while not hasattr(ostrel.srv, name) and time.monotonic() < deadline:
            time.sleep(0.01)
        print("parent", ostrel.srv.widget.add(1, 2), ostrel.srv.is_open(), {node} in ostrel.srv.registry.observers(),
              outcome(lambda: getattr(ostrel.srv, name).add(2, 2)), flush=True)

    if __name__ == "__main__":
        own_node({node})
        print("parent", ostrel.srv.widget.add(40, 2), flush=True)
"""

WORKERS = {
    # Ends through the interpreter's exit, exit handlers included.
    "os.fork, then sys.exit": ("""
        if __name__ == "__main__":
            pid = os.fork()
            if pid == 0:
                sys.exit(0)
            print("child ended", ended(os.waitpid(pid, 0)[1]), flush=True)
            parent_sees()
        """, ["child ended 0"]),
    "os.fork, then the end of the program": ("""
        if __name__ == "__main__":
            pid = os.fork()
            if pid != 0:
                print("child ended", ended(os.waitpid(pid, 0)[1]), flush=True)
                parent_sees()
        """, ["child ended 0"]),
    "os.fork, then a call through an inherited proxy": ("""
        if __name__ == "__main__":
            widget = ostrel.srv.widget
            pid = os.fork()
            if pid == 0:
                print("child", outcome(lambda: widget.add(1, 1)), flush=True)
                print("child", outcome(lambda: widget.count), flush=True)
                print("child", outcome(lambda: setattr(widget, "count", 1)), flush=True)
                print("child", outcome(lambda: widget.get_sensor().get_taps().get()), flush=True)
                print("child", ostrel.srv.is_open(), outcome(lambda: ostrel.open_remote_node({server}, "other")),
                      flush=True)
                sys.exit(0)
            print("child ended", ended(os.waitpid(pid, 0)[1]), flush=True)
            parent_sees()
        """, ["child RuntimeError: " + INHERITED] * 4 + ["child False RuntimeError: " + INHERITED, "child ended 0"]),
    # As the README's device-server section says: a node of its own, with an id of its own. A proxy
    # kept from the parent still refuses.
    "multiprocessing fork, a node of its own": ("""
        import multiprocessing
        def work(node_id):
            kept = ostrel.srv.widget
            own_node(node_id)
            print("worker", ostrel.srv.widget.add(2, 3), ostrel.srv.is_open(), flush=True)
            print("worker", outcome(lambda: kept.add(1, 1)), flush=True)
        if __name__ == "__main__":
            worker = multiprocessing.get_context("fork").Process(target=work, args=({node} + 1,))
            worker.start()
            worker.join()
            print("worker ended", worker.exitcode, flush=True)
            parent_sees()
        """, ["worker 5 True", "worker RuntimeError: " + INHERITED, "worker ended 0"]),
    "ProcessPoolExecutor fork, a task calling an inherited proxy": ("""
        import concurrent.futures, multiprocessing
        def task(a, b):
            return ostrel.srv.widget.add(a, b)
        if __name__ == "__main__":
            with concurrent.futures.ProcessPoolExecutor(2, mp_context=multiprocessing.get_context("fork")) as pool:
                futures = [pool.submit(task, 1, n) for n in range(4)]
                print("tasks", sorted(set(outcome(future.result) for future in futures)), flush=True)
            print("pool ended", flush=True)
            parent_sees()
        """, ["tasks [%r]" % ("RuntimeError: " + INHERITED), "pool ended"]),
    # Forked by a thread other than the main one (a pool's thread that starts workers): the child runs none of the
    # program's main code, and its node of its own mirrors the store as anywhere.
    "os.fork by a thread, a node of its own": ("""
        import threading
        def fork():
            pid = os.fork()
            if pid == 0:
                own_node({node} + 1)
                print("child", ostrel.srv.widget.add(2, 3), flush=True)
                os._exit(0)
            print("child ended", ended(os.waitpid(pid, 0)[1]), flush=True)
        if __name__ == "__main__":
            forking = threading.Thread(target=fork)
            forking.start()
            forking.join()
            parent_sees()
        """, ["child 5", "child ended 0"]),
    # Spawned and forkserver workers start from nothing: a node of their own as ever.
    "multiprocessing spawn, a node of its own": ("""
        import multiprocessing
        def work(node_id):
            own_node(node_id)
            print("worker", ostrel.srv.widget.add(2, 3), flush=True)
        if __name__ == "__main__":
            worker = multiprocessing.get_context("spawn").Process(target=work, args=({node} + 1,))
            worker.start()
            worker.join()
            print("worker ended", worker.exitcode, flush=True)
            parent_sees()
        """, ["worker 5", "worker ended 0"]),
}


@pytest.fixture(scope="module")
def server(build_dir):
    with running_server(build_dir, timeout=5) as server:
        yield server


def run_program(path, code, timeout=ENDS_WITHIN):
    """Runs the program file in a process group of its own: (exit status, stdout, stderr), or None where
    it did not end in time, the group (its children too) then killed."""
    path.write_text(code)
    program = subprocess.Popen([sys.executable, str(path)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, start_new_session=True)
    try:
        out, err = program.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(program.pid, signal.SIGKILL)
        program.communicate()
        return None
    finally:
        # A child that outlived its parent (the parent ended, the child hangs) goes with the group.
        try:
            os.killpg(program.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return program.returncode, out, err


@pytest.mark.parametrize("case", sorted(WORKERS))
def test_a_worker_of_a_program_with_a_node_ends_and_calls_through_a_node_of_its_own(server, build_dir, tmp_path, case):
    _, pub, pull = server
    node = CLIENT_ID + 2 * sorted(WORKERS).index(case)
    body, expected = WORKERS[case]
    fields = dict(path=str(build_dir / "python"), pull=pull, pub=pub, server=SERVER_ID, node=node)
    code = "\n".join(textwrap.dedent(part).format(**fields) for part in (PROLOGUE, body))
    ran = run_program(tmp_path / "program.py", code)
    assert ran is not None, "the program (or a worker of it) did not end within %s s" % ENDS_WITHIN
    status, out, err = ran
    assert (status, "Traceback" in err, "dropped" in err) == (0, False, False), err[-1500:]
    lines = [line for line in out.splitlines() if line != "finished bindings"]
    assert lines == ["parent 42", *expected, "parent 3 True True 4"]


# A device server that forks: the child has the server's node too (and its open board), and lets
# it go at its exit without closing the board or the server's sockets, which the parent serves on.
DEVICE_SERVER_FORKS = """
    import os, sys, warnings
    sys.path.insert(0, {path!r})
    warnings.filterwarnings("ignore", "This process .* is multi-threaded", DeprecationWarning)
    import ostrel
    emulated = ostrel._emulation.plug_fx3_board(0x04B4, 0x5BC2, "KIT-1", 4)
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1)
    ostrel.setup_local_node(node.receiver_endpoint(), node.sender_endpoint(), 2)
    ostrel.open_remote_node(1, "server")
    controller = ostrel.server.DeviceController
    (info,) = controller.get_unopened_devices()
    controller.open_device(info, "kit")
    pid = os.fork()
    if pid == 0:
        sys.exit(0)
    status = os.waitpid(pid, 0)[1]
    print("child ended", os.WEXITSTATUS(status) if os.WIFEXITED(status) else -os.WTERMSIG(status), flush=True)
    ostrel.server.kit.get_daughter_board(0).set_vdd_io(1.8)  # the board still open, and served
    print([device.name for device in controller.get_opened_devices()], flush=True)
    controller.close_device("kit")
"""


def test_a_device_server_that_forks_a_child_goes_on_serving_its_board(build_dir, tmp_path):
    ran = run_program(tmp_path / "server.py", textwrap.dedent(DEVICE_SERVER_FORKS).format(path=str(build_dir / "python")))
    assert ran is not None, "the server (or its child) did not end within %s s" % ENDS_WITHIN
    status, out, err = ran
    assert (status, "Traceback" in err, "dropped" in err) == (0, False, False), err[-1500:]
    assert [line for line in out.splitlines() if line != "finished bindings"] == [
        "child ended 0", "['kit']"]


# A program with a running event graph that streams and receives events forks: the graph's thread and
# the stream nodes' ZeroMQ threads did not come with the fork, so a child lets them go unjoined and
# their contexts unended, however it ends; the parent's graph goes on.
GRAPH_FORKS = """
    import os, sys, warnings
    sys.path.insert(0, {path!r})
    warnings.filterwarnings("ignore", "This process .* is multi-threaded", DeprecationWarning)
    import socket
    import ostrel
    from ostrel import graph
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    g = graph.EventFilterGraph()
    streamer = g.get_node(g.add_filter_node("VantorEventStreamer"))
    streamer.set_streamer_endpoint("tcp://127.0.0.1:%d" % port)
    receiver = ostrel.ZMQReceivingNode_vantor.Event()
    receiver.set_receiver_endpoint("tcp://127.0.0.1:%d" % port)
    assert g.start()
    for end in ("del then sys.exit", "sys.exit", "stop then sys.exit"):
        pid = os.fork()
        if pid == 0:
            if end.startswith("del"):
                del streamer, receiver, g
            elif end.startswith("stop"):
                g.stop()
            sys.exit(0)
        status = os.waitpid(pid, 0)[1]
        print(end, os.WEXITSTATUS(status) if os.WIFEXITED(status) else -os.WTERMSIG(status), flush=True)
    print("parent", g.stop(), flush=True)
"""


def test_a_child_of_a_program_with_a_running_stream_graph_ends(build_dir, tmp_path):
    ran = run_program(tmp_path / "graph.py", textwrap.dedent(GRAPH_FORKS).format(path=str(build_dir / "python")))
    assert ran is not None, "the program (or a child of it) did not end within %s s" % ENDS_WITHIN
    status, out, err = ran
    assert (status, "Traceback" in err) == (0, False), err[-1500:]
    assert [line for line in out.splitlines() if line != "finished bindings"] == [
        "del then sys.exit 0", "sys.exit 0", "stop then sys.exit 0", "parent True"]


# Stream nodes of the parent, used in a child: the child points them at a stream of its own (nodes made in the
# parent and pointed nowhere there, as a program sets up its pipeline before it starts workers; or a receiver the
# parent reads a stream with), receives every event it streams, and once it lets them go their threads and its port
# are gone and it ends; the parent's stream goes on, every event counted.
STREAM_NODES_IN_A_CHILD = """
    import gc, os, socket, sys, warnings
    sys.path.insert(0, {path!r})
    warnings.filterwarnings("ignore", "This process .* is multi-threaded", DeprecationWarning)
    import ostrel
    from ostrel import graph
    from ostrel_fixtures import fixture

    def free_endpoint():
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            return "tcp://127.0.0.1:%d" % s.getsockname()[1]

    def events(n):
        made = []
        for i in range(n):
            event = ostrel.camera.event.DvsEvent()
            event.x, event.y, event.timestamp = i % 64, 1, i
            made.append(event)
        return made

    def stream_graph():
        g = graph.EventFilterGraph()
        convert = g.add_filter_node("CameraToVantorConverter")
        stream = g.add_filter_node("VantorEventStreamer")
        assert g.connect(convert, stream)
        source = fixture.EventSource_camera_event_dvs_event()
        assert source.add_destination(g.get_node_input(convert))
        return g, source, g.get_node(stream)

    def receiving():
        receiver = ostrel.ZMQReceivingNode_vantor.Event()
        buffer = ostrel.BufferSinkNode_vantor_event()
        assert receiver.add_destination(buffer.get_input_channel())
        return receiver, buffer

    # Events written until the first arrives (the subscription is heard), then n more, all read.
    def streams(source, buffer, n):
        while not buffer.get_events_blocking(10):
            source.write(events(1))
        source.write(events(n))
        return len(buffer.get_n_events(n, 30000))

    def threads():
        return len(os.listdir("/proc/self/task"))

    # A graph streaming to a receiver of its own on a free endpoint, running.
    def running_stream():
        graph_, source_, streamer_ = stream_graph()
        receiver_, buffer_ = receiving()
        endpoint_ = free_endpoint()
        streamer_.set_streamer_endpoint(endpoint_)
        receiver_.set_receiver_endpoint(endpoint_)
        assert graph_.start()
        return graph_, source_, streamer_, receiver_, buffer_

    g, source, streamer = stream_graph()
    receiver, buffer = receiving()
    if {streaming_parent}:
        endpoint = free_endpoint()
        streamer.set_streamer_endpoint(endpoint)
        receiver.set_receiver_endpoint(endpoint)
        assert g.start()
        print("parent", streams(source, buffer, 1000), flush=True)
    pid = os.fork()
    if pid == 0:
        before = threads()
        endpoint = free_endpoint()
        if {streaming_parent}:
            # The parent's graph ran at the fork: the child streams through a graph of its own.
            g, source, streamer = stream_graph()
        streamer.set_streamer_endpoint(endpoint)
        receiver.set_receiver_endpoint(endpoint)
        assert g.start()
        print("child", streams(source, buffer, 5000), flush=True)
        g.stop()
        del g, source, streamer, receiver
        gc.collect()
        # Free once nothing listens on it (its closed connections may wait on it still).
        with socket.socket() as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind(("127.0.0.1", int(endpoint.rsplit(":", 1)[1])))
        print("child let go", threads() == before or (before, threads()), flush=True)
        sys.exit(0)
    status = os.waitpid(pid, 0)[1]
    print("child ended", os.WEXITSTATUS(status) if os.WIFEXITED(status) else -os.WTERMSIG(status), flush=True)
    if {streaming_parent}:
        print("parent", streams(source, buffer, 1000), receiver.get_dropped_events(), g.stop(), flush=True)
"""


@pytest.mark.parametrize("streaming_parent", [False, True], ids=["set up in the parent", "streaming in the parent"])
def test_a_child_points_its_parents_stream_nodes_at_a_stream_of_its_own_and_lets_them_go(build_dir, tmp_path,
                                                                                         streaming_parent):
    code = textwrap.dedent(STREAM_NODES_IN_A_CHILD).format(path=str(build_dir / "python"),
                                                           streaming_parent=streaming_parent)
    ran = run_program(tmp_path / "nodes.py", code)
    assert ran is not None, "the program (or a child of it) did not end within %s s" % ENDS_WITHIN
    status, out, err = ran
    assert (status, "Traceback" in err) == (0, False), err[-1500:]
    expected = ["child 5000", "child let go True", "child ended 0"]
    if streaming_parent:
        expected = ["parent 1000", *expected, "parent 1000 0 True"]
    assert [line for line in out.splitlines() if line != "finished bindings"] == expected


# The parent's graph in a child: it ran at the fork, whose thread (and the locks and the wait it may have held
# then) is not in the child. Started again there it would wait for them: it refuses, saying what to do; a value
# written into it goes nowhere, and the child's own graph streams.
PARENTS_GRAPH_IN_A_CHILD = STREAM_NODES_IN_A_CHILD.split("    g, source, streamer = stream_graph()\n", 1)[0] + """
    g, source, streamer, receiver, buffer = running_stream()
    print("parent", streams(source, buffer, 1000), flush=True)
    pid = os.fork()
    if pid == 0:
        print("child stop", g.stop(), flush=True)
        try:
            print("child start", g.start(), flush=True)
        except RuntimeError as error:
            print("child start refused", "forked" in str(error) and "graph of this process's own" in str(error),
                  flush=True)
        print("child stop", g.stop(), flush=True)
        source.write(events(1000))
        own, own_source, own_streamer, own_receiver, own_buffer = running_stream()
        print("child", streams(own_source, own_buffer, 5000), own.stop(), flush=True)
        sys.exit(0)
    status = os.waitpid(pid, 0)[1]
    print("child ended", os.WEXITSTATUS(status) if os.WIFEXITED(status) else -os.WTERMSIG(status), flush=True)
    print("parent", streams(source, buffer, 1000), g.stop(), flush=True)
"""


def test_a_child_does_not_run_its_parents_running_graph_and_runs_its_own(build_dir, tmp_path):
    code = textwrap.dedent(PARENTS_GRAPH_IN_A_CHILD).format(path=str(build_dir / "python"))
    ran = run_program(tmp_path / "graph_again.py", code, timeout=20)
    assert ran is not None, "the program (or a child of it) did not end within 20 s"
    status, out, err = ran
    assert (status, "Traceback" in err) == (0, False), err[-1500:]
    assert [line for line in out.splitlines() if line != "finished bindings"] == [
        "parent 1000", "child stop False", "child start refused True", "child stop False", "child 5000 True",
        "child ended 0", "parent 1000 True"]


# An exit handler of the program that reads its stream's counts, as a program reports them at its end, runs in
# every child that ends through the interpreter's exit too. Children forked while the parent streams at full rate
# (batches of one event, so the graph's thread is mostly inside the streaming node) each end.
EXIT_HANDLER_IN_CHILDREN = STREAM_NODES_IN_A_CHILD.split("    g, source, streamer = stream_graph()\n", 1)[0] + """
    import atexit, threading
    g, source, streamer, receiver, buffer = running_stream()
    streams(source, buffer, 1000)
    atexit.register(lambda: streamer.get_sent_events() + streamer.get_dropped_events())
    streaming = True

    def feed():
        one = events(1)
        while streaming:
            source.write(one)

    def drain():
        while streaming:
            buffer.get_events_blocking(100)

    threads = [threading.Thread(target=feed), threading.Thread(target=drain)]
    for thread in threads:
        thread.start()

    # A child's exit status, or minus the signal that ended it.
    def child_end(pid):
        status = os.waitpid(pid, 0)[1]
        return os.WEXITSTATUS(status) if os.WIFEXITED(status) else -os.WTERMSIG(status)

    def stop_streaming():
        global streaming
        streaming = False
        for thread in threads:
            thread.join()

    ends = set()
    for _ in range(100):
        pid = os.fork()
        if pid == 0:
            sys.exit(0)
        ends.add(child_end(pid))
    stop_streaming()
    print("children ended", sorted(ends), g.stop(), flush=True)
"""


def test_children_forked_while_the_parent_streams_run_its_exit_handler_that_reads_the_stream_and_end(build_dir,
                                                                                                   tmp_path):
    code = textwrap.dedent(EXIT_HANDLER_IN_CHILDREN).format(path=str(build_dir / "python"))
    # About 6 s on two cores, the exit handler doing nothing.
    ran = run_program(tmp_path / "exit_handler.py", code, timeout=30)
    assert ran is not None, "the program (or a child of it) did not end within 30 s"
    status, out, err = ran
    assert (status, "Traceback" in err) == (0, False), err[-1500:]
    assert [line for line in out.splitlines() if line != "finished bindings"] == ["children ended [0] True"]


# A child pointing its inherited streaming node elsewhere while the parent streams at full rate: where the graph's
# thread was inside the node at the fork, its lock is held for good in the child. Each child ends: its endpoint is
# set, or the call raises saying why and what to do.
ENDPOINT_IN_CHILDREN = EXIT_HANDLER_IN_CHILDREN.split("    ends = set()\n", 1)[0] + """
    ends = set()
    for _ in range(100):
        pid = os.fork()
        if pid == 0:
            try:
                streamer.set_streamer_endpoint(free_endpoint())
                code = 0
            except RuntimeError as error:
                code = 3 if "forked" in str(error) and "of this process's own" in str(error) else 1
            os._exit(code)
        ends.add(child_end(pid))
    stop_streaming()
    print("children ended", ends <= {{0, 3}} or sorted(ends), g.stop(), flush=True)
"""


def test_children_forked_while_the_parent_streams_set_their_inherited_streamers_endpoint_or_are_told_why_not(
        build_dir, tmp_path):
    code = textwrap.dedent(ENDPOINT_IN_CHILDREN).format(path=str(build_dir / "python"))
    ran = run_program(tmp_path / "endpoint.py", code, timeout=60)
    assert ran is not None, "the program (or a child of it) did not end within 60 s"
    status, out, err = ran
    assert (status, "Traceback" in err) == (0, False), err[-1500:]
    assert [line for line in out.splitlines() if line != "finished bindings"] == ["children ended True True"]


# A child changing its inherited graph or receiving node while the parent streams at full rate: the graph's thread
# and the receiver's poll thread hold their locks whenever batches go, for good in a child forked then. The child's
# changes of the graph raise (it ran at the fork), stopped there first or not; the receiver's are made or raise
# saying why; each child ends.
WIRING_IN_CHILDREN = EXIT_HANDLER_IN_CHILDREN.split("    ends = set()\n", 1)[0] + """
    def told(call, text):
        try:
            call()
            return "made"
        except RuntimeError as error:
            return "told" if text in str(error) and "forked" in str(error) and "of this process's own" in str(error) \\
                else str(error)

    graph_changes = (lambda: g.add_filter_node("VantorEventStreamer"), lambda: g.connect(0, 1),
                     lambda: g.disconnect(0, 1), lambda: g.remove(1),
                     lambda: g.add_destination(0, buffer.get_input_channel()),
                     lambda: g.remove_destination(0, buffer.get_input_channel()))
    receiver_changes = (lambda: receiver.remove_destination(buffer.get_input_channel()),
                        lambda: receiver.add_destination(buffer.get_input_channel()),
                        lambda: receiver.set_receiver_endpoint(free_endpoint()))
    ends = set()
    for fork in range(100):
        pid = os.fork()
        if pid == 0:
            if fork % 2:
                g.stop()
            graph_told = {{told(change, "Cannot change this graph") for change in graph_changes}}
            receiver_told = {{told(change, "Cannot change this receiving node") for change in receiver_changes}}
            os._exit(0 if graph_told == {{"told"}} and receiver_told <= {{"made", "told"}} else 1)
        ends.add(child_end(pid))
    stop_streaming()
    print("children ended", sorted(ends), g.stop(), flush=True)
"""


def test_children_forked_while_the_parent_streams_change_their_inherited_graph_and_receiver_or_are_told_why_not(
        build_dir, tmp_path):
    code = textwrap.dedent(WIRING_IN_CHILDREN).format(path=str(build_dir / "python"))
    ran = run_program(tmp_path / "wiring.py", code, timeout=60)
    assert ran is not None, "the program (or a child of it) did not end within 60 s"
    status, out, err = ran
    assert (status, "Traceback" in err) == (0, False), err[-1500:]
    assert [line for line in out.splitlines() if line != "finished bindings"] == ["children ended [0] True"]


# A child using its inherited nodes while the parent streams at full rate: the parent's feeding thread holds the
# source's lock in every write, the draining thread the buffer's read. Each child ends: its call is made, or raises saying why and what to do.
NODES_IN_CHILDREN = WIRING_IN_CHILDREN.split("    graph_changes = (", 1)[0] + """
    uses = (lambda: source.write(events(1)), lambda: source.add_destination(g.get_node_input(0)),
            lambda: streamer.get_sent_events(), lambda: buffer.get_events_blocking(0))
    ends = set()
    for fork in range(100):
        pid = os.fork()
        if pid == 0:
            used = {{told(use, "Cannot use this node") for use in uses}}
            if used <= {{"made", "told"}}:
                os._exit(0)
            print("child", used, flush=True)
            os._exit(1)
        ends.add(child_end(pid))
    stop_streaming()
    print("children ended", sorted(ends), g.stop(), flush=True)
"""


def test_children_forked_while_the_parent_streams_use_their_inherited_nodes_or_are_told_why_not(build_dir,
                                                                                               tmp_path):
    code = textwrap.dedent(NODES_IN_CHILDREN).format(path=str(build_dir / "python"))
    ran = run_program(tmp_path / "nodes_in_children.py", code, timeout=60)
    assert ran is not None, "the program (or a child of it) did not end within 60 s"
    status, out, err = ran
    assert (status, "Traceback" in err) == (0, False), err[-1500:]
    assert [line for line in out.splitlines() if line != "finished bindings"] == ["children ended [0] True"]


# Children forked in a tight loop, from several threads at once, while the program's own calls change
# the store: its node's dispatcher takes the interpreter lock for each content update with no thread
# state of Python's, and is given one for it. Before Python 3.12 a fork waits for a thread that is
# making one (a child forked meanwhile hung); on 3.13 the forking thread holds the interpreter's lock
# on its list of thread states across the fork, which such a thread needs, so a fork that waited for
# it there hung the parent for good.
FORKS_BESIDE_CONTENT_UPDATES = """
    import threading
    own_node({node})
    stop = threading.Event()

    def change():
        i = 0
        while not stop.is_set():
            ostrel.srv.registry.add_many("changed%d_" % i, 500)
            i += 1

    def fork_many(count, statuses):
        for _ in range(count):
            pid = os.fork()
            if pid == 0:
                os._exit(0)
            statuses.append(ended(os.waitpid(pid, 0)[1]))

    changer = threading.Thread(target=change)
    changer.start()
    statuses = []
    forkers = [threading.Thread(target=fork_many, args=(150, statuses)) for _ in range(3)]
    for forker in forkers:
        forker.start()
    fork_many(150, statuses)
    for forker in forkers:
        forker.join()
    stop.set()
    changer.join()
    print("children", len(statuses), sorted(set(statuses)), ostrel.srv.widget.add(1, 2), flush=True)
"""


def test_children_forked_in_a_loop_from_several_threads_beside_content_updates_end_and_so_does_the_parent(
        server, build_dir, tmp_path):
    _, pub, pull = server
    fields = dict(path=str(build_dir / "python"), pull=pull, pub=pub, server=SERVER_ID, node=CLIENT_ID + 60)
    code = "\n".join(textwrap.dedent(part).format(**fields) for part in (PROLOGUE, FORKS_BESIDE_CONTENT_UPDATES))
    ran = run_program(tmp_path / "forks.py", code)
    assert ran is not None, "the program (or a child of it) did not end within %s s" % ENDS_WITHIN
    status, out, err = ran
    assert (status, "Traceback" in err) == (0, False), err[-1500:]
    assert [line for line in out.splitlines() if line != "finished bindings"] == ["parent 42", "children 600 [0] 3"]
