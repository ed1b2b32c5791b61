"""The graph nodes on the ocel128 event variants, from Python: their classes and texts, the type
filter and the member select on small batches, the counters, and "Ocel128DvsToVantorConverter"
built by an event filter graph.

Batches are written by the test build's source nodes (fixture.EventSource_...); a node that no
graph runs takes one pass through fixture.apply_node.
"""

import pytest

import ostrel
from ostrel import graph, iris
from ostrel_fixtures import fixture
from ostrel.ocel128 import event as ev
import event_helpers
from event_helpers import make, fields

Buffer = ostrel.BufferSinkNode_ocel128_event_output_event
OutputCounter = ostrel.EventCounterSink_ocel128_event_output_event
InputCounter = ostrel.EventCounterSink_ocel128_event_input_event
TypeFilter = graph.nodes.EventTypeFilter_ocel128_event_output_event
MemberSelect = graph.nodes.MemberSelect_ocel128_event_output_event
Source = fixture.EventSource_ocel128_event_output_event
InputSource = fixture.EventSource_ocel128_event_input_event

TYPES = ["ocel128::event::OutputEvent", "ocel128::event::DvsEvent", "ocel128::event::FilterValueCurrent",
         "ocel128::event::FilterValuePrevious", "ocel128::event::RegisterValue"]


MIXED = [
    make(ev.DvsEvent, layer=13, p=True, y=1, x=2, timestamp=5),      # 0
    make(ev.DvsEvent, p=False, y=3, x=4, timestamp=300),             # 1
    make(ev.FilterValueCurrent, counter_data=1, y=5, x=6),           # 2
    make(ev.FilterValuePrevious, counter_data=1, y=7, x=8),          # 3
    make(ev.FilterValueCurrent, counter_data=256, y=1, x=1),         # 4
    make(ev.RegisterValue, index=1, data=0),                         # 5
]


def picked(*indices):
    return fields([MIXED[i] for i in indices])


def wired(node):
    """(a source into node, a buffer after it)."""
    return event_helpers.wired(Source(), node, Buffer())


def test_node_classes_sit_where_their_registered_names_say():
    methods = {
        Buffer: ["is_empty", "get_buf", "get_events", "get_events_blocking", "get_n_events", "get_input_channel"],
        TypeFilter: ["set_desired_type", "get_desired_type", "get_available_types", "get_input_channel",
                     "add_destination", "remove_destination"],
        MemberSelect: ["set_white_list", "reset", "get_input_channel", "add_destination", "remove_destination"],
    }
    for cls in (Buffer, OutputCounter, InputCounter, TypeFilter, MemberSelect):
        assert issubclass(cls, iris.NodeInterface)
        public = [n for n in vars(cls) if not n.startswith("_")]
        assert public[:len(methods.get(cls, ["get_count", "get_input_channel"]))] == \
            methods.get(cls, ["get_count", "get_input_channel"]), cls.__name__
        with pytest.raises(TypeError):
            cls(1)
    assert Buffer.__module__ == "ostrel" and TypeFilter.__module__ == "ostrel.graph.nodes"
    assert TypeFilter().get_available_types() == TYPES


def test_the_type_filter_forwards_the_selected_alternative():
    node = TypeFilter()
    source, buffer = wired(node)
    source.write(MIXED)
    fixture.apply_node(node)
    assert buffer.get_events() == []  # nothing selected: the batch waits
    node.set_desired_type("ocel128::event::RegisterValue")
    assert node.get_desired_type() == "ocel128::event::RegisterValue"
    fixture.apply_node(node)
    assert fields(buffer.get_events()) == picked(5)
    node.set_desired_type("ocel128::event::OutputEvent")
    assert node.get_desired_type() == ""
    source.write(MIXED)
    fixture.apply_node(node)
    assert fields(buffer.get_events()) == fields(MIXED)
    for wrong in ("DvsEvent", "", "ocel128.event.DvsEvent"):
        with pytest.raises(RuntimeError, match=f'^The desired type: "{wrong}" is unknown!$'):
            node.set_desired_type(wrong)
    assert node.add_destination(buffer.get_input_channel()) is True  # already there: listed once


@pytest.mark.parametrize("values, member, kept", [
    ([1], "counterData", (2, 3)),
    ([0], "p", (1,)),
    ([1], "index", (5,)),
    ([5], "timestamp", (0,)),
    ([1], "counter_data", ()),
    ([], "y", ()),
])
def test_member_select_keeps_the_events_whose_named_member_is_listed(values, member, kept):
    node = MemberSelect()
    source, buffer = wired(node)
    node.set_white_list(values, member)
    source.write(MIXED)
    fixture.apply_node(node)
    assert fields(buffer.get_events()) == picked(*kept)
    node.reset()
    source.write(MIXED)
    fixture.apply_node(node)
    assert fields(buffer.get_events()) == fields(MIXED)


def test_counters_count_the_events_of_their_own_variant_and_the_buffer_hands_out_n():
    outputs, inputs = OutputCounter(), InputCounter()
    source, input_source = Source(), InputSource()
    assert source.add_destination(outputs.get_input_channel()) is True
    assert input_source.add_destination(inputs.get_input_channel()) is True
    source.write(MIXED[:3])
    source.write(MIXED[:5])
    input_source.write([ev.KillSensorPixel(), ev.ReadRegisterValue()])
    assert outputs.get_count() == 8
    assert outputs.get_count() == 0
    assert inputs.get_count() == 2
    with pytest.raises(TypeError):
        input_source.write([ev.DvsEvent()])

    buffer = Buffer()
    assert Source().add_destination(buffer.get_input_channel()) is True
    feeder = Source()
    feeder.add_destination(buffer.get_input_channel())
    feeder.write(MIXED[:5])
    assert fields(buffer.get_n_events(3, 1000)) == picked(0, 1, 2)
    assert fields(buffer.get_events()) == picked(3, 4)
    assert buffer.get_events_blocking(0) == [] and buffer.is_empty()


def test_an_event_filter_graph_converts_dvs_events_for_the_visualiser():
    g = graph.EventFilterGraph()
    node_id = g.add_filter_node("Ocel128DvsToVantorConverter")
    buffer = ostrel.BufferSinkNode_vantor_event()
    assert g.add_destination(node_id, buffer.get_input_channel()) is True
    source = Source()
    assert source.add_destination(g.get_node_input(node_id)) is True
    g.start()
    try:
        source.write(MIXED)
        out = buffer.get_n_events(2, 10000)
    finally:
        g.stop()
    out += buffer.get_events()
    # Source 0, y, x, layer 0 (the event's own layer is not used), timestamp, polarity.
    assert [(e.source, e.y, e.x, e.layer, e.timestamp, e.feature) for e in out] == [(0, 1, 2, 0, 5, 1),
                                                                                    (0, 3, 4, 0, 300, 0)]
