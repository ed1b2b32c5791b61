"""Corvex1 events and their graph nodes, used from Python."""
import json
import re
import signal
import threading

import pytest

import ostrel
from ostrel import corvex1, graph, iris
from ostrel_fixtures import fixture

EventFilterGraph = graph.EventFilterGraph
Buffer = ostrel.BufferSinkNode_corvex1_corvex1_event
Select = graph.nodes.Corvex1NeuronSelect_corvex1_corvex1_event
Source = fixture.EventSource_corvex1_corvex1_event
U16 = r"\((unsigned short|short unsigned int)\), integer bounds \[0,65535\]"
WARNING = "Warning: get_buf is deprecated and will be removed in a future release, use get_events instead.\n"


def corvex1_graph(name):
    """(graph, corvex1 source into the named node, corvex1 buffer after it, the node)."""
    g = EventFilterGraph()
    node_id = g.add_filter_node(name)
    sink = ostrel.BufferSinkNode_corvex1_corvex1_event()
    g.add_destination(node_id, sink.get_input_channel())
    source = fixture.EventSource_corvex1_corvex1_event()
    assert source.add_destination(g.get_node_input(node_id)) is True
    return g, source, sink, g.get_node(node_id)


def spike(chip, core, neuron, timestamp=0):
    s = corvex1.Spike()
    s.chip_id, s.core_id, s.neuron_id, s.timestamp = chip, core, neuron, timestamp
    return s


def wrap(timestamp):
    w = corvex1.TimestampWrapEvent()
    w.timestamp = timestamp
    return w


def corvex1_fields(events):
    return [(type(e).__name__, e.timestamp) + ((e.chip_id, e.core_id, e.neuron_id) if isinstance(e, corvex1.Spike)
                                                else ()) for e in events]



def test_corvex1_event_classes():
    assert {"Spike", "TimestampWrapEvent", "Corvex1Event"} <= set(dir(corvex1))
    assert list(json.loads(corvex1.Spike().to_json())["value0"]) == ["timestamp", "neuronId", "coreId", "chipId"]
    variant = corvex1.Corvex1Event()
    with pytest.raises(AttributeError):
        variant.tag = 1
    assert {n for n in dir(corvex1.Corvex1Event) if not n.startswith("_")} == set()
    assert issubclass(graph.nodes.Corvex1NeuronSelect_corvex1_corvex1_event, iris.NodeInterface)
    assert issubclass(ostrel.BufferSinkNode_corvex1_corvex1_event, iris.NodeInterface)


@pytest.mark.parametrize("member, value, text", [
    ("neuron_id", 65536, U16),
    ("core_id", 256, r"\(unsigned char\), integer bounds \[0,255\]"),
    ("timestamp", -1, r"\(unsigned int\), integer bounds \[0,4294967295\]"),
    ("timestamp", 1.0, r"\(unsigned int\), integer bounds \[0,4294967295\]"),
])
def test_spike_refuses_values_out_of_range(member, value, text):
    s = spike(1, 2, 3, 4)
    with pytest.raises(TypeError) as error:
        setattr(s, member, value)
    assert re.fullmatch(re.escape(str(type(value)) + " could not be casted to expected type ") + text,
                        str(error.value))
    assert corvex1_fields([s]) == [("Spike", 4, 1, 2, 3)]


def test_corvex1_events_cross_as_their_alternatives_in_order():
    sink = ostrel.BufferSinkNode_corvex1_corvex1_event()
    source = fixture.EventSource_corvex1_corvex1_event()
    source.add_destination(sink.get_input_channel())
    source.write([spike(1, 2, 3, 4), wrap(9)])
    assert corvex1_fields(sink.get_events()) == [("Spike", 4, 1, 2, 3), ("TimestampWrapEvent", 9)]
    with pytest.raises(TypeError):
        source.write([corvex1.Corvex1Event()])


CORVEX1_STREAM = [spike(0, 0, 5, 1), wrap(2), spike(1, 2, 7, 3), spike(3, 3, 255, 4), wrap(5)]


@pytest.mark.parametrize("name, configure, expected", [
    # Keys are chip x 1024 + core x 256 + neuron; wraps never pass a set list.
    ("Corvex1NeuronSelect", lambda n: n.set_neurons([1024 + 512 + 7, 3 * 1024 + 3 * 256 + 255, 9]),
     [("Spike", 3, 1, 2, 7), ("Spike", 4, 3, 3, 255)]),
    ("Corvex1NeuronSelect", lambda n: n.set_neurons([]), []),
    ("Corvex1NeuronSelect", lambda n: (n.set_neurons([]), n.reset()), corvex1_fields(CORVEX1_STREAM)),
    ("Corvex1TimestampWrapEventFilter", lambda n: None, [("TimestampWrapEvent", 2), ("TimestampWrapEvent", 5)]),
])
def test_corvex1_filter_nodes_through_a_running_graph(name, configure, expected):
    g, source, sink, node = corvex1_graph(name)
    configure(node)
    g.start()
    source.write(CORVEX1_STREAM)
    out = sink.get_n_events(len(expected), 2000)
    g.stop()
    assert corvex1_fields(out + sink.get_events()) == expected


def source_into(sink):
    source = Source()
    assert source.add_destination(sink.get_input_channel()) is True
    return source


def test_buffer_sink_reads():
    sink = Buffer()
    assert sink.get_events_blocking(0) == []
    source = source_into(sink)
    stream = [spike(0, 0, n, n) for n in range(5)]
    source.write(stream)
    assert sink.get_n_events(0, None) == [] and not sink.is_empty()
    assert corvex1_fields(sink.get_n_events(3, None)) == corvex1_fields(stream[:3])
    assert corvex1_fields(sink.get_events_blocking(None)) == corvex1_fields(stream[3:])
    assert sink.is_empty()
    with pytest.raises(TypeError):
        sink.get_n_events(-1, None)
    with pytest.raises(TypeError):
        sink.get_events_blocking(1.5)


def test_get_buf_warns_on_native_standard_error_each_call(capfd):
    sink = Buffer()
    source_into(sink).write([wrap(3)])
    assert corvex1_fields(sink.get_buf()) == [("TimestampWrapEvent", 3)]
    assert sink.get_buf() == []
    assert capfd.readouterr().err == WARNING * 2


def test_another_python_thread_runs_while_a_buffer_sink_waits():
    # The writer waits until the read has begun (a second read is refused meanwhile), then
    # writes: a read that kept the interpreter lock would never see the events.
    sink = Buffer()
    source = source_into(sink)
    began = threading.Event()

    def writer():
        while not began.is_set():
            try:
                sink.is_empty()
            except RuntimeError:
                began.set()
        source.write([spike(1, 1, 1, 1), spike(2, 2, 2, 2)])

    thread = threading.Thread(target=writer)
    thread.start()
    while True:
        try:
            out = sink.get_n_events(2, 60000)
            break
        except RuntimeError as error:  # the writer's look came first
            assert "another read" in str(error)
    thread.join()
    assert began.is_set()
    assert corvex1_fields(out) == [("Spike", 1, 1, 1, 1), ("Spike", 2, 2, 2, 2)]


def test_a_signal_ends_a_blocking_read_and_keeps_the_events():
    class Alarm(Exception):
        pass

    def handler(signum, frame):
        raise Alarm()

    sink = Buffer()
    source_into(sink).write([wrap(1)])
    previous = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.05)
        with pytest.raises(Alarm):
            sink.get_n_events(2, None)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert corvex1_fields(sink.get_events()) == [("TimestampWrapEvent", 1)]


def test_select_node_class_and_boxes():
    node = Select()
    node.tag = "extra"
    assert [m for m in ("set_neurons", "reset", "get_input_channel", "add_destination", "remove_destination")
            if not hasattr(node, m)] == []
    sink = Buffer()
    box = sink.get_input_channel()
    assert node.add_destination(box) is True
    assert node.remove_destination(box) is True
    assert node.remove_destination(box) is False
    with pytest.raises(TypeError):
        node.add_destination(7)
    with pytest.raises(TypeError):
        node.set_neurons(["a"])
