"""Proxies reached through a hop (a graph's get_node(id), a widget's get_sensor()), kept in variables
while what they led to goes: its node removed from the graph, or the server killed and started again on
its endpoints, with an element of the same name, type and object there whose node or sensor is another
one now. They reach only what they were taken for: a gone node raises, naming it and saying to take
the proxy again, and nothing of theirs reaches the node or sensor there now (its values, read through
a proxy taken again, are its own). The graphs hold arbel's nodes, whose inputs a source of its events
fills to count what each node dropped."""
import subprocess
import sys
import textwrap

import pytest

import ostrel
import servers
from servers import SERVER_ID, wait_until

# Its tests take a minute or more, mostly waiting: under pytest-xdist the file starts before the others.
pytestmark = pytest.mark.long

CLIENT_ID = 12

# A server of one graph "g" whose nodes its arguments name, in their order ("Type" or "Type:DROPS": that
# node's input is then filled to its bound and DROPS more batches are dropped there, its count of dropped
# events). Each line "feed ID DROPS" on its standard input does the same to node ID, then says "fed".
GRAPH_SERVER = textwrap.dedent("""
    import sys
    import ostrel
    from ostrel import graph
    node = ostrel.OstrelNode(sys.argv[1], sys.argv[2], %d)
    g = graph.EventFilterGraph()
    node.serve("g", g)
    sources = []

    def feed(node_id, drops):
        sources.append(ostrel.BasicSourceNode_arbel_event_output_event())
        assert sources[-1].add_destination(g.get_node_input(node_id))
        for _ in range(4096 + drops):  # the input's bound in batches, then DROPS refused
            sources[-1].write([ostrel.arbel.event.Spike()])
        assert g.get_node(node_id).get_dropped_events() == drops

    for spec in filter(None, sys.argv[3].split(",")):
        kind, _, drops = spec.partition(":")
        node_id = g.add_filter_node(kind)
        if drops:
            feed(node_id, int(drops))
    print("ready", node.sender_endpoint(), node.receiver_endpoint(), flush=True)
    for line in sys.stdin:
        _, node_id, drops = line.split()
        feed(int(node_id), int(drops))
        print("fed", flush=True)
    """ % SERVER_ID)

CONVERTER, STREAMER = "ArbelSpikeToVantorConverter", "VantorEventStreamer"


class GraphServer:
    """GRAPH_SERVER with these nodes, on ports of the system's choice or on the endpoints given."""

    def __init__(self, script, nodes, pub="tcp://127.0.0.1:*", pull="tcp://127.0.0.1:*"):
        # Unbuffered: a line read must not take the next one (the ready line, after the import's) out of
        # select's sight.
        self.proc = subprocess.Popen([sys.executable, str(script), pub, pull, nodes], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)
        self._errors = servers.StartErrors(self.proc)
        printed = []
        line = servers.ready_line(self.proc)
        while line and not line.startswith("ready "):  # what the import prints
            printed.append(line)
            line = servers.ready_line(self.proc)
        if not line:
            pytest.fail("the graph server did not start: " + self._errors.report(printed, servers.READY_TIMEOUT))
        _, self.pub, self.pull = line.split()

    def feed(self, node_id, drops):
        self.proc.stdin.write(b"feed %d %d\n" % (node_id, drops))
        self.proc.stdin.flush()
        assert servers.ready_line(self.proc) == "fed"

    def kill(self):
        self.proc.kill()
        self.proc.wait()
        self._errors.close()

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(timeout=20)
        self._errors.close()


@pytest.fixture
def graph_server(tmp_path):
    """start(nodes, pub, pull): a GraphServer, closed at the end with every other one started."""
    script = tmp_path / "graph_server.py"
    script.write_text(GRAPH_SERVER)
    started = []

    def start(nodes, pub="tcp://127.0.0.1:*", pull="tcp://127.0.0.1:*"):
        started.append(GraphServer(script, nodes, pub, pull))
        return started[-1]

    try:
        yield start
    finally:
        if hasattr(ostrel, "graphs"):
            ostrel.close_remote_node("graphs")
        for server in started:
            server.close()


def gone_text(node_id):
    return ("The graph has no node %d (it was removed, or never added): take the node's proxy again "
            "(get_node) from the graph once it has the node you mean" % node_id)


def test_a_hop_proxy_of_a_removed_node_raises_naming_it_and_reaches_no_node_added_after(graph_server):
    """A node's proxy kept while the node is removed raises, naming the node and saying to take the proxy
    again; a node added after it takes another number (the graph never gives one twice), and its values
    are its own; the proxy of a node left in the graph goes on."""
    server = graph_server(",".join([CONVERTER + ":3", CONVERTER + ":4"]))
    graphs = servers.mirror(server.pub, server.pull, CLIENT_ID, "graphs")
    g = graphs.g
    first, second = g.get_node(0), g.get_node(1)
    assert (first.get_dropped_events(), second.get_dropped_events()) == (3, 4)
    assert g.remove(0) is True
    for _ in range(2):
        with pytest.raises(RuntimeError) as error:
            first.get_dropped_events()
        assert str(error.value) == gone_text(0)
    added = g.add_filter_node(CONVERTER)
    assert added == 2
    server.feed(added, 5)
    with pytest.raises(RuntimeError) as error:
        first.get_dropped_events()
    assert str(error.value) == gone_text(0)
    assert second.get_dropped_events() == 4
    assert g.get_node(added).get_dropped_events() == 5
    with pytest.raises(RuntimeError) as error:
        g.get_node(0).get_dropped_events()
    assert str(error.value) == gone_text(0)


# The graph's nodes before and after the server is started again: node 0 of another type, and of the same type,
# each with a count of its own.
@pytest.mark.parametrize("before, after", [
    ((STREAMER, 0), (CONVERTER, 4)),
    ((CONVERTER, 3), (CONVERTER, 5)),
], ids=["another type", "the same type"])
def test_a_hop_proxy_kept_across_a_restart_reaches_nothing_of_the_node_there_now(graph_server, before, after):
    """The server killed and started again on its endpoints with a graph "g" of the same name and type
    at the same object (the same element: its proxy goes on), whose node 0 is another node: the proxy of
    node 0 taken before the loss reaches nothing (it raises, saying to take it again), whether the new node
    is of another type or of the same; the new node's count is its own, read through a proxy taken again
    from the kept graph proxy or from the mirror."""
    spec = lambda kind, drops: kind + (":%d" % drops if drops else "")  # noqa: E731
    first = graph_server(spec(*before))
    graphs = servers.mirror(first.pub, first.pull, CLIENT_ID, "graphs")
    g = graphs.g
    node = g.get_node(0)
    assert node.get_dropped_events() == before[1]
    first.kill()
    assert wait_until(lambda: not graphs.is_open())
    servers.started_again(lambda: graph_server(spec(*after), first.pub, first.pull))
    assert wait_until(graphs.is_open, timeout=30)
    assert g.has_node(0) is True
    for _ in range(2):
        with pytest.raises(RuntimeError) as error:
            node.get_dropped_events()
        text = str(error.value)
        assert "\"g\".get_node(0)" in text and "take it again" in text, text
    assert g.get_node(0).get_dropped_events() == after[1]
    assert graphs.g.get_node(0).get_dropped_events() == after[1]
    with pytest.raises(RuntimeError):
        node.get_dropped_events()


def test_every_hop_proxy_form_kept_across_a_restart_reaches_nothing_there(build_dir):
    """A widget's sensor reached through hops (its proxy, a member and a method through it, a property
    value it leads to, a hop of a hop, a hop with an argument), kept while the server is killed and started
    again with the same content: the widget is the same element and its proxy goes on, but nothing sent
    through the proxies taken before the loss reaches the new server's sensor, whose values stay its own."""
    proc, pub, pull = servers.start_server(build_dir)
    again = None
    try:
        srv = servers.mirror(pub, pull, CLIENT_ID, "hops")
        widget = srv.widget
        sensor = widget.get_sensor()
        taps = sensor.get_taps()
        itself = sensor.self()
        at = widget.sensor_at(0)
        assert (sensor.rate, sensor.get_rate(), taps.get(), itself.label, at.scaled(2)) == (10, 10, [0.5, 0.25],
                                                                                           "sensor", 20)
        proc.kill()
        proc.wait()
        assert wait_until(lambda: not srv.is_open())
        again = servers.started_again(lambda: servers.start_server(build_dir, pub=pub, pull=pull))
        assert wait_until(srv.is_open, timeout=30)
        assert widget.add(2, 3) == 5
        kept = [lambda: sensor.rate, lambda: setattr(sensor, "rate", 99), lambda: sensor.set_rate(98),
                lambda: sensor.get_rate(), lambda: taps.get(), lambda: taps.set([9.0]),
                lambda: setattr(itself, "label", "changed"), lambda: itself.self().set_rate(97),
                lambda: at.set_rate(96), lambda: sensor.get_taps().set([8.0])]
        for call in kept:
            with pytest.raises(RuntimeError) as error:
                call()
            assert "take it again" in str(error.value), str(error.value)
        fresh = widget.get_sensor()
        assert (fresh.rate, fresh.label, fresh.get_taps().get()) == (10, "sensor", [0.5, 0.25])
        fresh.set_rate(11)
        assert srv.widget.sensor_at(0).get_rate() == 11
    finally:
        if hasattr(ostrel, "hops"):
            ostrel.close_remote_node("hops")
        for started in (proc, again and again[0]):
            if started is not None and started.poll() is None:
                started.terminate()
                started.wait(timeout=10)
