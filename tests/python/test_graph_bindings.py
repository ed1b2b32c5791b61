"""Camera events, their graph nodes and the event filter graph, used from Python."""
import gc
import json
import os
import re
import signal
import threading
import time

import pytest

import ostrel
from ostrel import camera, graph, iris
from ostrel_fixtures import fixture
from event_helpers import NO_OBJECT, handle_pointer, made_at

DvsEvent = camera.event.DvsEvent
Buffer = ostrel.BufferSinkNode_camera_event_dvs_event
Counter = ostrel.EventCounterSink_camera_event_dvs_event
Crop = graph.nodes.DvsEventCrop
Decimate = graph.nodes.DvsEventDecimate
Rescale = graph.nodes.DvsEventRescale
EventFilterGraph = graph.EventFilterGraph
DvsSource = fixture.EventSource_camera_event_dvs_event

NODE_CLASSES = [Counter, Buffer, Crop, Decimate, Rescale]
WARNING = "Warning: get_buf is deprecated and will be removed in a future release, use get_events instead.\n"


def event(x, y, polarity=False, timestamp=0):
    e = DvsEvent()
    e.x, e.y, e.polarity, e.timestamp = x, y, polarity, timestamp
    return e


def fields(events):
    return [(e.x, e.y, e.polarity, e.timestamp) for e in events]


def foreign(box):
    """The same handle as if boxed by another process."""
    state = json.loads(box.to_json())
    state["value0"]["pid"] += 1
    other = fixture.boxed_chip()
    other.from_json(json.dumps(state))
    return other


@pytest.fixture
def source_into():
    """source_into(node) -> a source node whose writes reach node's input."""
    sources = []

    def make(node):
        source = DvsSource()
        assert source.add_destination(node.get_input_channel()) is True
        sources.append(source)
        return source

    return make


@pytest.fixture
def running_graph(source_into):
    """run(names, edges) -> (graph, source into the first node, buffer after the last node, [nodes])."""
    graphs = []

    def run(names, edges=()):
        g = EventFilterGraph()
        ids = [g.add_filter_node(name) for name in names]
        for a, b in edges:
            g.connect(ids[a], ids[b])
        sink = Buffer()
        g.add_destination(ids[-1], sink.get_input_channel())
        source = DvsSource()
        assert source.add_destination(g.get_node_input(ids[0])) is True
        nodes = [g.get_node(i) for i in ids]
        graphs.append(g)
        return g, source, sink, nodes

    yield run
    for g in graphs:
        g.stop()


def pass_through(g, source, sink, events, expected):
    """Everything that reaches the sink: waits for the expected count, then for the stopped graph's rest."""
    g.start()
    source.write(events)
    out = sink.get_n_events(len(expected), 2000)
    g.stop()
    return fields(out + sink.get_events())


# ---- places, names, construction ------------------------------------------------------

def test_classes_sit_where_their_registered_names_say():
    assert ostrel.EventCounterSink_camera_event_dvs_event is Counter
    assert ostrel.BufferSinkNode_camera_event_dvs_event is Buffer
    assert (Crop.__module__, Decimate.__module__, Rescale.__module__) == ("ostrel.graph.nodes",) * 3
    assert camera.event.__name__ == "ostrel.camera.event" and DvsEvent.__name__ == "DvsEvent"
    assert EventFilterGraph.__name__ == "EventFilterGraph" and iris.NodeInterface.__name__ == "NodeInterface"
    assert not issubclass(EventFilterGraph, iris.NodeInterface)
    for cls in NODE_CLASSES:
        assert issubclass(cls, iris.NodeInterface) and cls.__doc__ in ("", None)


def test_node_classes_construct_only_without_arguments():
    for cls in NODE_CLASSES + [EventFilterGraph, DvsEvent]:
        node = cls()
        node.tag = "dynamic attributes allowed"
        with pytest.raises(TypeError):
            cls(1)
    with pytest.raises(TypeError):
        iris.NodeInterface()


def test_node_methods_take_snake_case_names():
    def public(cls):
        return {n for n in dir(cls) if not n.startswith("_")} - {"tag"}

    # Every node shows what it dropped (iris.NodeInterface).
    channel = {"get_input_channel", "add_destination", "remove_destination", "reset", "get_dropped_events"}
    assert public(Crop) == channel | {"set_roi"}
    assert public(Decimate) == channel | {"set_decimation_fraction"}
    assert public(Rescale) == channel | {"set_rescaling_coefficients"}
    assert public(Counter) == {"get_count", "get_input_channel", "get_dropped_events"}
    assert public(Buffer) == {"is_empty", "get_buf", "get_events", "get_events_blocking", "get_n_events",
                              "get_input_channel", "get_dropped_events"}
    assert public(EventFilterGraph) == {"add_filter_node", "get_node_input", "connect", "remove", "disconnect",
                                        "add_destination", "remove_destination", "get_node", "has_node", "start",
                                        "stop"}


def test_rescaling_coefficient_is_a_free_function_of_graph_nodes_detail():
    assert graph.nodes.detail.rescaling_coefficient(640.0, 480.0, 128.0, 128.0) == (5.0, 3.75)
    assert graph.nodes.detail.rescaling_coefficient(1, 3, 2, 4) == (0.5, 0.75)
    with pytest.raises(TypeError):
        graph.nodes.detail.rescaling_coefficient(1.0, 2.0, 3.0)


# ---- the camera event -----------------------------------------------------------------

def test_dvs_event_defaults_and_json_round_trip():
    e = DvsEvent()
    assert fields([e]) == [(0, 0, False, 0)]
    e.x, e.y, e.polarity, e.timestamp = 65535, 7, True, -(2 ** 63)
    state = json.loads(e.to_json())["value0"]
    assert list(state) == ["x", "y", "polarity", "timestamp"] and state["polarity"] is True
    copy = DvsEvent()
    copy.from_json(e.to_json())
    assert fields([copy]) == [(65535, 7, True, -(2 ** 63))]


# The type text is the compiler's (g++: "short unsigned int", clang: "unsigned short").
U16 = r"\((unsigned short|short unsigned int)\), integer bounds \[0,65535\]"
I64 = r"\((long long|long int|long)\), integer bounds \[-9223372036854775808,9223372036854775807\]"


@pytest.mark.parametrize("member, value, text", [
    ("x", 65536, U16),
    ("y", -1, U16),
    ("x", 1.5, U16),
    ("timestamp", 2 ** 63, I64),
])
def test_dvs_event_refuses_values_out_of_range_and_keeps_the_old_one(member, value, text):
    e = event(3, 4, timestamp=5)
    with pytest.raises(TypeError) as error:
        setattr(e, member, value)
    assert re.fullmatch(re.escape(str(type(value)) + " could not be casted to expected type ") + text,
                        str(error.value))
    assert fields([e]) == [(3, 4, False, 5)]


# ---- the filter graph: ids and refusals -----------------------------------------------

def test_node_ids_count_up_and_are_never_given_again():
    g = EventFilterGraph()
    assert [g.add_filter_node(n) for n in ("DvsEventCrop", "DvsEventDecimate", "DvsEventRescale")] == [0, 1, 2]
    assert g.remove(1) is True and g.has_node(1) is False
    assert g.add_filter_node("DvsEventCrop") == 3
    assert [g.has_node(i) for i in range(4)] == [True, False, True, True]


def test_refusals_of_a_stopped_graph_are_value_errors_with_their_reason():
    g = EventFilterGraph()
    a, b = g.add_filter_node("DvsEventCrop"), g.add_filter_node("DvsEventRescale")
    other = g.add_filter_node("CameraToVantorConverter")  # gives vantor events: nothing here takes them
    sink = Buffer()
    cases = [
        (lambda: g.add_filter_node("NoSuchNode"), "Unknown type: NoSuchNode"),
        (lambda: g.add_filter_node(""), "Unknown type: "),
        # A served graph's caller may name megabytes: 200 bytes of them and their length.
        (lambda: g.add_filter_node("N" * (4 << 20)), "Unknown type: " + "N" * 200 + "... (4194304 bytes)"),
        (lambda: g.get_node_input(7), "Node 7 doesn't exist!"),
        (lambda: g.connect(1, 9), "Cannot create connection 1 -> 9"),
        (lambda: g.connect(other, a), "Cannot create connection 2 -> 0"),
        (lambda: g.remove(9), "Cannot remove node 9"),
        (lambda: g.disconnect(a, b), "Cannot disconnect 0 -> 1"),
        (lambda: g.add_destination(9, sink.get_input_channel()), "Cannot add destination!"),
        (lambda: g.add_destination(other, sink.get_input_channel()), "Cannot add destination!"),
        (lambda: g.add_destination(a, foreign(sink.get_input_channel())), "Cannot add destination!"),
        (lambda: g.remove_destination(a, sink.get_input_channel()), "Cannot remove destination!"),
    ]
    for call, text in cases:
        with pytest.raises(ValueError) as error:
            call()
        assert str(error.value) == text
    assert g.connect(a, b) is True and g.disconnect(a, b) is True
    assert g.add_destination(b, sink.get_input_channel()) is True
    assert g.remove_destination(b, sink.get_input_channel()) is True
    with pytest.raises(IndexError):
        g.get_node(9)


def test_a_running_graph_refuses_every_change_with_the_running_text():
    g = EventFilterGraph()
    a, b = g.add_filter_node("DvsEventCrop"), g.add_filter_node("DvsEventDecimate")
    assert g.connect(a, b) is True
    box = Buffer().get_input_channel()
    assert g.start() is True and g.start() is False
    cases = [
        (lambda: g.add_filter_node("DvsEventCrop"), "Cannot add node while graph is running!"),
        (lambda: g.add_filter_node("NoSuchNode"), "Cannot add node while graph is running!"),
        (lambda: g.connect(b, a), "Cannot connect nodes while graph is running!"),
        (lambda: g.remove(a), "Cannot remove node while graph is running!"),
        (lambda: g.disconnect(a, b), "Cannot disconnect nodes while graph is running!"),
        (lambda: g.add_destination(b, box), "Cannot add destination to node while graph is running!"),
        (lambda: g.remove_destination(b, box), "Cannot remove destination to node while graph is running!"),
    ]
    for call, text in cases:
        with pytest.raises(ValueError) as error:
            call()
        assert str(error.value) == text
    assert g.get_node_input(a).is_valid() is True  # reading is not a change
    assert g.stop() is True and g.stop() is False
    assert g.has_node(a) and g.disconnect(a, b) is True


def test_get_node_gives_the_node_class_and_outlives_removal_and_the_graph():
    g = EventFilterGraph()
    crop_id = g.add_filter_node("DvsEventCrop")
    converter_id = g.add_filter_node("CameraToVantorConverter")
    node = g.get_node(crop_id)
    assert type(node) is Crop and g.get_node(crop_id) is node
    assert type(g.get_node(converter_id)) is iris.NodeInterface  # its class is not bound
    g.remove(crop_id)
    del g
    gc.collect()
    node.set_roi(0, 0, 3, 3)  # the node is still there
    assert node.get_input_channel().is_valid()


# ---- filter nodes on small batches ----------------------------------------------------

GRID = [event(x, y, bool((x + y) % 2), 10 * x + y) for y in range(6) for x in range(6)]


@pytest.mark.parametrize("name, configure, expected", [
    # Crop keeps the rectangle, corners included, and moves it to the origin.
    ("DvsEventCrop", lambda n: n.set_roi(2, 1, 4, 2),
     [(x - 2, y - 1, bool((x + y) % 2), 10 * x + y) for y in (1, 2) for x in (2, 3, 4)]),
    ("DvsEventCrop", lambda n: (n.set_roi(2, 1, 4, 2), n.reset()), fields(GRID)),
    # One event in M / L = 7 / 2 = 3, starting with the first.
    ("DvsEventDecimate", lambda n: n.set_decimation_fraction(7, 2), fields(GRID)[::3]),
    ("DvsEventDecimate", lambda n: (n.set_decimation_fraction(5, 1), n.reset()), fields(GRID)),
    # y by the first coefficient, x by the second, cut toward zero.
    ("DvsEventRescale", lambda n: n.set_rescaling_coefficients(2.0, 4.0),
     [(x // 4, y // 2, p, t) for x, y, p, t in fields(GRID)]),
    ("DvsEventRescale", lambda n: n.set_rescaling_coefficients(0.5, 1.0),
     [(x, y * 2, p, t) for x, y, p, t in fields(GRID)]),
])
def test_filter_node_semantics_through_a_running_graph(running_graph, name, configure, expected):
    g, source, sink, (node,) = running_graph([name])
    configure(node)
    assert pass_through(g, source, sink, GRID, expected) == expected
    assert sink.is_empty()


def test_a_chain_of_three_nodes_applies_them_in_order(running_graph):
    g, source, sink, (crop, decimate, rescale) = running_graph(
        ["DvsEventCrop", "DvsEventDecimate", "DvsEventRescale"], edges=[(0, 1), (1, 2)])
    crop.set_roi(0, 0, 5, 1)  # rows 0 and 1: 12 events
    decimate.set_decimation_fraction(2, 1)  # every second
    rescale.set_rescaling_coefficients(1.0, 2.0)  # x / 2
    expected = [(x // 2, y, p, t) for x, y, p, t in fields(GRID[:12])[::2]]
    assert pass_through(g, source, sink, GRID, expected) == expected


@pytest.mark.parametrize("call, text", [
    (lambda n: n.set_roi(3, 0, 3, 5), "First column (xtl = 3) is greater (or equal) than last column (xbr = 3)\n"),
    (lambda n: n.set_roi(0, 5, 3, 5), "First row (ytl = 5) is greater (or equal) than last row (ybr = 5)\n"),
])
def test_a_refused_region_leaves_the_previous_one(running_graph, call, text):
    g, source, sink, (crop,) = running_graph(["DvsEventCrop"])
    crop.set_roi(0, 0, 1, 1)
    with pytest.raises(RuntimeError) as error:
        call(crop)
    assert str(error.value) == text
    expected = fields([GRID[0], GRID[1], GRID[6], GRID[7]])
    assert pass_through(g, source, sink, GRID, expected) == expected


@pytest.mark.parametrize("m, l, text", [
    (0, 1, "Neither values in setDecimationFunction can be zero!"),
    (3, 0, "Neither values in setDecimationFunction can be zero!"),
    (1, 2, "The number of points where the decimation is performed (M = 1) is smaller than the number of points "
           "that are being selected!(L = 2).\n"),
])
def test_a_refused_decimation_leaves_the_step(running_graph, m, l, text):
    g, source, sink, (decimate,) = running_graph(["DvsEventDecimate"])
    decimate.set_decimation_fraction(4, 1)
    with pytest.raises(RuntimeError) as error:
        decimate.set_decimation_fraction(m, l)
    assert str(error.value) == text
    assert pass_through(g, source, sink, GRID, fields(GRID)[::4]) == fields(GRID)[::4]


@pytest.mark.parametrize("cls, call, error", [
    (Rescale, lambda n: n.set_rescaling_coefficients(0.0, 1.0), ValueError),  # would divide by zero
    (Rescale, lambda n: n.set_rescaling_coefficients(1.0, float("nan")), ValueError),
    (Decimate, lambda n: n.set_decimation_fraction(-1, 1), TypeError),
    (Crop, lambda n: n.set_roi(0, 0, 2 ** 31, 1), TypeError),
])
def test_arguments_that_cannot_work_are_refused(cls, call, error):
    with pytest.raises(error):
        call(cls())


def test_filter_node_destinations_take_only_live_boxes_of_this_process():
    crop, sink = Crop(), Buffer()
    box = sink.get_input_channel()
    assert crop.add_destination(foreign(box)) is False
    assert crop.remove_destination(foreign(box)) is False
    assert crop.add_destination(box) is True
    assert crop.remove_destination(box) is True and crop.remove_destination(box) is False
    assert crop.add_destination(Counter().get_input_channel()) is True  # same event type: accepted
    gone = Buffer()
    stale = gone.get_input_channel()
    del gone
    gc.collect()
    assert stale.is_valid() is True and crop.add_destination(stale) is False  # the node is gone


# How many objects were boxed at the deleted node's address before the new node: none, or as many as a
# program that makes and deletes a node there again and again gets to (past the 2^19 handles of one
# address that were once told apart).
BOXED_BETWEEN = pytest.mark.parametrize("boxed_between", [0, (1 << 19) - 1], ids=["next", "2^19 later"])


@BOXED_BETWEEN
def test_a_deleted_nodes_handle_reaches_not_the_node_made_at_its_address(source_into, boxed_between):
    """A program deletes a node and makes another of its type, which the allocator puts where the deleted
    one was: the deleted one's handle neither wires nor unwires the new one."""
    crop, direct = Crop(), DvsSource()
    feed = source_into(crop)
    gone = Buffer()
    stale = gone.get_input_channel()
    at = handle_pointer(stale)
    fixture.cycle_handles_at(NO_OBJECT, 2)
    del gone
    gc.collect()
    fixture.cycle_handles_at(at, boxed_between)
    made = made_at(at, Buffer, lambda node: handle_pointer(node.get_input_channel()))
    assert crop.add_destination(stale) is False and direct.add_destination(stale) is False
    feed.write(GRID[:5])
    fixture.apply_node(crop)
    direct.write(GRID[5:10])
    assert made.get_events() == []

    assert crop.add_destination(made.get_input_channel()) is True
    assert crop.remove_destination(stale) is False
    feed.write(GRID[10:13])
    fixture.apply_node(crop)
    assert fields(made.get_events()) == fields(GRID[10:13])


@BOXED_BETWEEN
def test_a_removed_graph_nodes_handle_reaches_not_the_node_added_at_its_address(boxed_between):
    g = EventFilterGraph()
    upstream, removed = g.add_filter_node("DvsEventCrop"), g.add_filter_node("DvsEventCrop")
    stale = g.get_node_input(removed)
    at = handle_pointer(stale)
    fixture.cycle_handles_at(NO_OBJECT, 2)
    assert g.remove(removed)
    fixture.cycle_handles_at(at, boxed_between)
    node = made_at(at, lambda: g.add_filter_node("DvsEventCrop"), lambda n: handle_pointer(g.get_node_input(n)))
    sink = Buffer()
    assert g.connect(upstream, node) and g.add_destination(node, sink.get_input_channel())
    with pytest.raises(ValueError, match="^Cannot remove destination!$"):
        g.remove_destination(upstream, stale)
    with pytest.raises(ValueError, match="^Cannot add destination!$"):
        g.add_destination(upstream, stale)
    stray = DvsSource()
    assert stray.add_destination(stale) is False
    stray.write(GRID[:5])  # would wait in the node's input until the graph starts

    source = DvsSource()
    assert source.add_destination(g.get_node_input(upstream)) is True
    assert pass_through(g, source, sink, GRID[5:8], GRID[5:8]) == fields(GRID[5:8])


def test_a_listed_destination_answers_true_and_a_refused_handle_false(source_into):
    """Wiring run again answers True and lists the channel once; a handle that names no live channel of this
    process (gone, another process's, another event type, empty) answers False and wires nothing."""
    g = EventFilterGraph()
    in_graph = g.add_filter_node("DvsEventCrop")
    crop, source = Crop(), DvsSource()
    gone = Buffer()
    stale = gone.get_input_channel()
    del gone
    gc.collect()
    empty = fixture.boxed_chip()
    empty.from_json(json.dumps({"value0": {"address": 0, "pid": 0, "type": ""}}))
    vantor = ostrel.EventCounterSink_vantor_event()
    refused = [stale, foreign(Buffer().get_input_channel()), vantor.get_input_channel(), fixture.boxed_chip(), empty]
    sinks = {"crop": Buffer(), "source": Buffer(), "graph": Buffer()}
    wirings = {"crop": crop.add_destination, "source": source.add_destination,
               "graph": lambda box: g.add_destination(in_graph, box)}
    for name, wire in wirings.items():
        box = sinks[name].get_input_channel()
        assert [wire(box), wire(box), wire(sinks[name].get_input_channel())] == [True, True, True], name
        for bad in refused:
            if name == "graph":
                with pytest.raises(ValueError, match="^Cannot add destination!$"):
                    wire(bad)
            else:
                assert wire(bad) is False, name
    assert crop.remove_destination(stale) is False and crop.remove_destination(refused[1]) is False

    source.write(GRID[:3])
    source_into(crop).write(GRID[3:5])
    fixture.apply_node(crop)
    g.start()
    source_into(g.get_node(in_graph)).write(GRID[5:6])
    out = sinks["graph"].get_n_events(1, 2000)
    g.stop()
    assert fields(sinks["source"].get_events()) == fields(GRID[:3])
    assert fields(sinks["crop"].get_events()) == fields(GRID[3:5])
    assert fields(out + sinks["graph"].get_events()) == fields(GRID[5:6])


# ---- sinks ----------------------------------------------------------------------------

def test_counter_counts_since_the_last_call(source_into):
    counter = Counter()
    source = source_into(counter)
    source.write(GRID[:5])
    source.write(GRID[:3])
    source.write([])
    assert counter.get_count() == 8 and counter.get_count() == 0


def test_buffer_reads_without_waiting_and_by_count(source_into):
    sink = Buffer()
    source = source_into(sink)
    assert sink.is_empty() and sink.get_events() == []
    source.write(GRID[:5])
    assert sink.is_empty()  # the channel is not looked at
    assert fields(sink.get_n_events(0, None)) == []
    assert fields(sink.get_n_events(2, None)) == fields(GRID[:2])
    assert not sink.is_empty()
    assert fields(sink.get_events_blocking(0)) == fields(GRID[2:5])
    source.write(GRID[5:7])
    assert fields(sink.get_events()) == fields(GRID[5:7])


def test_get_buf_warns_on_each_call_then_reads_like_get_events(source_into, capfd):
    sink = Buffer()
    source = source_into(sink)
    source.write(GRID[:2])
    assert fields(sink.get_buf()) == fields(GRID[:2])
    assert sink.get_buf() == []
    assert capfd.readouterr().err == WARNING * 2


@pytest.mark.parametrize("call", [
    lambda s: s.get_events_blocking(),
    lambda s: s.get_events_blocking(2 ** 31),
    lambda s: s.get_events_blocking(1.5),
    lambda s: s.get_n_events(-1, None),
    lambda s: s.get_n_events(1),
])
def test_buffer_read_arguments_are_checked_before_any_wait(call):
    with pytest.raises(TypeError):
        call(Buffer())


def test_blocking_reads_end_at_their_timeout(source_into):
    sink = Buffer()
    source = source_into(sink)
    began = time.monotonic()
    assert sink.get_events_blocking(150) == []
    assert 0.14 <= time.monotonic() - began < 1.5
    source.write(GRID[:2])
    began = time.monotonic()
    assert fields(sink.get_n_events(3, 150)) == fields(GRID[:2])
    assert 0.14 <= time.monotonic() - began < 1.5


def test_blocking_reads_let_other_python_threads_run(source_into):
    # The writer needs the interpreter lock; a read that kept it would time out empty.
    sink = Buffer()
    source = source_into(sink)
    writer = threading.Timer(0.1, lambda: source.write(GRID[:4]))
    writer.start()
    began = time.monotonic()
    out = sink.get_n_events(4, 5000)
    writer.join()
    assert fields(out) == fields(GRID[:4]) and time.monotonic() - began < 4


@pytest.fixture
def alarm():
    """Raises Alarm from a SIGALRM handler after the given seconds."""
    class Alarm(Exception):
        pass

    def handler(signum, frame):
        raise Alarm()

    previous = signal.signal(signal.SIGALRM, handler)
    yield Alarm, lambda seconds: signal.setitimer(signal.ITIMER_REAL, seconds)
    signal.setitimer(signal.ITIMER_REAL, 0)
    signal.signal(signal.SIGALRM, previous)


def test_a_signal_handler_that_raises_ends_a_blocking_read_and_keeps_the_events(source_into, alarm):
    Alarm, arm = alarm
    sink = Buffer()
    source = source_into(sink)
    source.write(GRID[:2])
    arm(0.1)
    began = time.monotonic()
    with pytest.raises(Alarm):
        # Without the signal check the handler would raise only when the read returns.
        sink.get_n_events(5, 3000)
    assert time.monotonic() - began < 2
    # The events taken before the signal stay for the next read.
    assert fields(sink.get_events()) == fields(GRID[:2])
    arm(0.1)
    with pytest.raises(Alarm):
        sink.get_events_blocking(None)
    assert time.monotonic() - began < 4


def test_ctrl_c_ends_a_read_without_time_limit():
    sink = Buffer()
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    interrupt = threading.Timer(0.1, os.kill, (os.getpid(), signal.SIGINT))
    try:
        interrupt.start()
        with pytest.raises(KeyboardInterrupt):
            sink.get_events_blocking(None)
    finally:
        interrupt.join()
        signal.signal(signal.SIGINT, previous)
