"""The graph nodes on the mirel2 event variants, from Python: their classes and texts, the type
filter on small batches, and "Mirel2MemberSelect" built by an event filter graph. The member select
and the counters run on both CNN chips (tests/families/cnn/test_cnn_nodes.py).

Batches are written by the test build's source nodes (fixture.EventSource_...); a node that no
graph runs takes one pass through fixture.apply_node.
"""
import json

import pytest

import ostrel
from ostrel import camera, graph, iris
from ostrel_fixtures import fixture
from ostrel.mirel2 import event as ev
import event_helpers
from event_helpers import make, fields

Buffer = ostrel.BufferSinkNode_mirel2_event_output_event
OutputCounter = ostrel.EventCounterSink_mirel2_event_output_event
InputCounter = ostrel.EventCounterSink_mirel2_event_input_event
TypeFilter = graph.nodes.EventTypeFilter_mirel2_event_output_event
MemberSelect = graph.nodes.MemberSelect_mirel2_event_output_event
Source = fixture.EventSource_mirel2_event_output_event
InputSource = fixture.EventSource_mirel2_event_input_event

NODE_CLASSES = [Buffer, OutputCounter, InputCounter, TypeFilter, MemberSelect]

TYPES = ["mirel2::event::OutputEvent", "mirel2::event::Spike", "mirel2::event::DvsEvent",
         "mirel2::event::InputInterfaceEvent", "mirel2::event::S2PMonitorEvent", "mirel2::event::NeuronValue",
         "mirel2::event::BiasValue", "mirel2::event::WeightValue", "mirel2::event::RegisterValue",
         "mirel2::event::MemoryValue", "mirel2::event::ReadoutValue", "mirel2::event::ContextSensitiveEvent"]


# One event of each alternative, some twice, with members the cases below tell apart.
MIXED = [
    make(ev.Spike, layer=0, feature=3, y=1, x=2, timestamp=5),            # 0
    make(ev.Spike, layer=1, timestamp=261),                                # 1
    make(ev.DvsEvent, p=True, y=1, x=2, timestamp=5),                      # 2
    make(ev.DvsEvent, p=False, timestamp=300),                             # 3
    make(ev.InputInterfaceEvent, value=7, msp=True),                       # 4
    make(ev.S2PMonitorEvent, value=7),                                     # 5
    make(ev.NeuronValue, monitor_tag=1, kill=True, neuron_state=-1),       # 6
    make(ev.BiasValue, monitor_tag=0, kill=False, bias=1),                 # 7
    make(ev.WeightValue, monitor_tag=2, kill=False, weight=-1),            # 8
    make(ev.RegisterValue, layer=0, type=1, index=2, data=7),              # 9
    make(ev.MemoryValue, data_sel=1, id=0, layer=0, address=7, data=300),  # 10
    make(ev.ReadoutValue, value=256),                                      # 11
    make(ev.ContextSensitiveEvent, value=7),                               # 12
]


def picked(*indices):
    return fields([MIXED[i] for i in indices])


def wired(node):
    """(a source into node, a buffer after it)."""
    return event_helpers.wired(Source(), node, Buffer())


def foreign(box):
    """The same handle as if boxed by another process."""
    state = json.loads(box.to_json())
    state["value0"]["pid"] += 1
    other = fixture.boxed_chip()
    other.from_json(json.dumps(state))
    return other


# ---- classes and texts ------------------------------------------------------------------

def test_node_classes_sit_where_their_registered_names_say():
    assert Buffer.__module__ == "ostrel" and Buffer.__name__ == "BufferSinkNode_mirel2_event_output_event"
    assert OutputCounter.__module__ == InputCounter.__module__ == "ostrel"
    assert TypeFilter.__module__ == MemberSelect.__module__ == "ostrel.graph.nodes"
    methods = {
        Buffer: {"is_empty", "get_buf", "get_events", "get_events_blocking", "get_n_events", "get_input_channel"},
        OutputCounter: {"get_count", "get_input_channel"},
        InputCounter: {"get_count", "get_input_channel"},
        TypeFilter: {"set_desired_type", "get_desired_type", "get_available_types", "get_input_channel",
                     "add_destination", "remove_destination"},
        MemberSelect: {"set_white_list", "reset", "get_input_channel", "add_destination", "remove_destination"},
    }
    for cls in NODE_CLASSES:
        node = cls()
        assert isinstance(node, iris.NodeInterface)
        # Every node shows what it dropped (iris.NodeInterface).
        assert {n for n in dir(cls) if not n.startswith("_")} == methods[cls] | {"get_dropped_events"}, cls.__name__
        node.note = "kept"  # an instance dictionary
        assert node.note == "kept"
        with pytest.raises(TypeError):
            cls(1)


def test_the_type_filter_offers_the_qualified_mirel2_names_and_refuses_any_other():
    node = TypeFilter()
    assert node.get_available_types() == TYPES
    assert node.get_desired_type() == ""
    for name in ["Spike", "mirel2::event::spike", "", "mirel2::event::RouterEvent"]:
        with pytest.raises(RuntimeError) as error:
            node.set_desired_type(name)
        assert str(error.value) == 'The desired type: "%s" is unknown!' % name
    node.set_desired_type("mirel2::event::DvsEvent")
    with pytest.raises(RuntimeError):
        node.set_desired_type("DvsEvent")
    assert node.get_desired_type() == "mirel2::event::DvsEvent"


def test_channels_of_another_event_type_or_process_are_refused():
    camera_buffer = ostrel.BufferSinkNode_camera_event_dvs_event()
    input_counter, output_counter = InputCounter(), OutputCounter()
    for node in [TypeFilter(), MemberSelect(), Source()]:
        assert node.add_destination(camera_buffer.get_input_channel()) is False
        assert node.add_destination(input_counter.get_input_channel()) is False
        assert node.add_destination(foreign(output_counter.get_input_channel())) is False
        assert node.add_destination(output_counter.get_input_channel()) is True
    assert InputSource().add_destination(output_counter.get_input_channel()) is False
    # The type filter lists a channel once: added again, it is a destination already.
    node = TypeFilter()
    handle = output_counter.get_input_channel()
    assert node.add_destination(handle) is True
    assert node.add_destination(handle) is True
    assert node.remove_destination(handle) is True
    assert node.remove_destination(handle) is False


# ---- semantics on small batches ------------------------------------------------------------

def test_the_type_filter_forwards_the_selected_alternative_as_its_own_objects():
    node = TypeFilter()
    source, buffer = wired(node)
    source.write(MIXED)
    fixture.apply_node(node)
    assert buffer.get_events() == []  # nothing selected: the batch waits
    node.set_desired_type("mirel2::event::Spike")
    source.write(MIXED[:3])
    fixture.apply_node(node)
    assert fields(buffer.get_events()) == picked(0, 1, 0, 1)  # the backlog first, in one pass
    node.set_desired_type("mirel2::event::OutputEvent")
    source.write(MIXED)
    fixture.apply_node(node)
    out = buffer.get_events()
    assert [type(e) for e in out] == [type(e) for e in MIXED]
    assert fields(out) == fields(MIXED)
    assert node.get_desired_type() == ""


def test_an_event_filter_graph_builds_mirel2_member_select_by_name():
    g = graph.EventFilterGraph()
    node_id = g.add_filter_node("Mirel2MemberSelect")
    node = g.get_node(node_id)
    assert isinstance(node, MemberSelect)
    node.set_white_list([1], "layer")
    buffer = Buffer()
    assert g.add_destination(node_id, buffer.get_input_channel()) is True
    source = Source()
    assert source.add_destination(g.get_node_input(node_id)) is True
    g.start()
    try:
        source.write(MIXED)
        out = buffer.get_n_events(1, 10000)
    finally:
        g.stop()
    assert fields(out + buffer.get_events()) == picked(1)
