"""The graph nodes on the fennic event variants, from Python: their classes and places, the type
filter's table and its unknown-type text, the member select (fennic's timestamps are reflected
members), the counters, and the six named fennic nodes built by an event filter graph.

Batches are written by the test build's source nodes (fixture.EventSource_...); a node that no
graph runs takes one pass through fixture.apply_node.
"""

import pytest

import ostrel
from ostrel import graph, iris
from ostrel_fixtures import fixture
from ostrel.fennic import event as ev
import event_helpers
from event_helpers import make, fields, through, camera_event

Buffer = ostrel.BufferSinkNode_fennic_event_output_event
OutputCounter = ostrel.EventCounterSink_fennic_event_output_event
InputCounter = ostrel.EventCounterSink_fennic_event_input_event
TypeFilter = graph.nodes.EventTypeFilter_fennic_event_output_event
MemberSelect = graph.nodes.MemberSelect_fennic_event_output_event
Source = fixture.EventSource_fennic_event_output_event
InputSource = fixture.EventSource_fennic_event_input_event

TYPES = ["fennic::event::OutputEvent", "fennic::event::Spike", "fennic::event::DvsEvent",
         "fennic::event::InputInterfaceEvent", "fennic::event::NeuronValue", "fennic::event::BiasValue",
         "fennic::event::WeightValue", "fennic::event::RegisterValue", "fennic::event::MemoryValue",
         "fennic::event::BistValue", "fennic::event::ProbeValue", "fennic::event::ReadoutValue"]


# Every alternative, some twice, with members the cases below tell apart.
MIXED = [
    make(ev.Spike, layer=3, feature=44, y=1, x=2, timestamp=5),           # 0
    make(ev.Spike, layer=1, feature=300, timestamp=0),                     # 1
    make(ev.DvsEvent, p=True, y=1, x=2, layer=3, timestamp=5),             # 2
    make(ev.DvsEvent, p=False, layer=9),                                   # 3
    make(ev.InputInterfaceEvent, value=255, msp=True, timestamp=5),        # 4
    make(ev.InputInterfaceEvent, value=0),                                 # 5
    make(ev.NeuronValue, monitor_tag=3, kill=True, neuron_state=-1),       # 6
    make(ev.NeuronValue, monitor_tag=0, kill=False, neuron_state=255),     # 7
    make(ev.BiasValue, monitor_tag=2, kill=True, bias=0, timestamp=5),     # 8
    make(ev.WeightValue, kill=False, weight=-1),                           # 9
    make(ev.RegisterValue, layer=3, index=1, data=0, timestamp=0),         # 10
    make(ev.MemoryValue, layer=1, address=2, data=5, timestamp=5),         # 11
    make(ev.BistValue, layer=3, word_part=1),                              # 12
    make(ev.ProbeValue, core=3, value=255),                                # 13
    make(ev.ReadoutValue, value=255),                                      # 14
    make(ev.ReadoutValue, value=256),                                      # 15
]


def picked(*indices):
    return fields([MIXED[i] for i in indices])


def wired(node):
    """(a source into node, a buffer after it)."""
    return event_helpers.wired(Source(), node, Buffer())


def test_node_classes_sit_where_their_registered_names_say():
    assert Buffer.__module__ == "ostrel" and Buffer.__name__ == "BufferSinkNode_fennic_event_output_event"
    assert OutputCounter.__module__ == InputCounter.__module__ == "ostrel"
    assert OutputCounter.__name__ == "EventCounterSink_fennic_event_output_event"
    assert InputCounter.__name__ == "EventCounterSink_fennic_event_input_event"
    assert TypeFilter.__module__ == MemberSelect.__module__ == "ostrel.graph.nodes"
    assert TypeFilter.__name__ == "EventTypeFilter_fennic_event_output_event"
    assert MemberSelect.__name__ == "MemberSelect_fennic_event_output_event"
    methods = {
        Buffer: {"is_empty", "get_buf", "get_events", "get_events_blocking", "get_n_events", "get_input_channel"},
        OutputCounter: {"get_count", "get_input_channel"},
        InputCounter: {"get_count", "get_input_channel"},
        TypeFilter: {"set_desired_type", "get_desired_type", "get_available_types", "get_input_channel",
                     "add_destination", "remove_destination"},
        MemberSelect: {"set_white_list", "reset", "get_input_channel", "add_destination", "remove_destination"},
    }
    for cls, names in methods.items():
        node = cls()
        assert isinstance(node, iris.NodeInterface)
        assert {n for n in dir(cls) if not n.startswith("_")} == names | {"get_dropped_events"}, cls.__name__


def test_the_type_filter_offers_the_twelve_names_and_refuses_any_other():
    node = TypeFilter()
    assert node.get_available_types() == TYPES
    assert node.get_desired_type() == ""
    node.set_desired_type("fennic::event::Spike")
    assert node.get_desired_type() == "fennic::event::Spike"
    for name in ["Spike", "fennic::event::spike", "", "fennic::event::RouterEvent", "mirel::event::Spike"]:
        with pytest.raises(RuntimeError) as error:
            node.set_desired_type(name)
        assert str(error.value) == 'The desired type: "%s" is unknown!' % name
    assert node.get_desired_type() == "fennic::event::Spike"
    node.set_desired_type("fennic::event::OutputEvent")
    assert node.get_desired_type() == ""


def test_the_type_filter_forwards_nothing_until_chosen_then_the_selected_alternative():
    node = TypeFilter()
    source, buffer = wired(node)
    source.write(MIXED)
    fixture.apply_node(node)
    assert buffer.get_events() == []
    node.set_desired_type("fennic::event::ReadoutValue")
    fixture.apply_node(node)  # what came before the choice, filtered now
    assert fields(buffer.get_events()) == picked(14, 15)


@pytest.mark.parametrize("values, member, kept", [
    ([3], "layer", (0, 2, 10, 12)),         # input-interface, neuron, bias, weight, probe and readout: no layer
    ([], "layer", ()),
    ([2], "Layer", ()),
    ([44], "feature", (0,)),                # a feature of 300 is never kept
    ([255], "value", (4, 13, 14)),          # never a readout value of 256
    ([255], "neuron_state", (7,)),          # -1 never passes
    ([0, 1], "kill", (6, 7, 8, 9)),
    ([2], "p", ()),
    ([5], "timestamp", (0, 2, 4, 8, 11)),   # reflected on the fennic records; BIST, probe, readout have none
    ([1], "wordPart", (12,)),
    ([1], "wordpart", ()),
    ([1], "word_part", ()),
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


@pytest.mark.parametrize("values, member", [([1], None), ([300], "layer"), ([-1], "layer"), (None, "layer")])
def test_member_select_refuses_arguments_before_the_node_is_reached(values, member):
    node = MemberSelect()
    source, buffer = wired(node)
    node.set_white_list([1], "layer")
    with pytest.raises(TypeError):
        node.set_white_list(values, member)
    source.write(MIXED)
    fixture.apply_node(node)
    assert fields(buffer.get_events()) == picked(1, 11)


def test_counters_count_the_events_of_their_own_variant():
    outputs, inputs = OutputCounter(), InputCounter()
    source, input_source = Source(), InputSource()
    assert source.add_destination(outputs.get_input_channel()) is True
    assert input_source.add_destination(inputs.get_input_channel()) is True
    assert input_source.add_destination(outputs.get_input_channel()) is False
    source.write(MIXED[:3])
    source.write(MIXED[:5])
    input_source.write([ev.RouterEvent(), ev.ReadProbe()])
    assert outputs.get_count() == 8
    assert outputs.get_count() == 0
    assert inputs.get_count() == 2


def test_a_buffer_hands_out_the_oldest_events_first():
    buffer = Buffer()
    source = Source()
    assert source.add_destination(buffer.get_input_channel())
    assert buffer.is_empty() and buffer.get_events() == []
    source.write(MIXED[:7])
    assert fields(buffer.get_n_events(5, None)) == picked(0, 1, 2, 3, 4)
    assert not buffer.is_empty()
    assert fields(buffer.get_events()) == picked(5, 6)
    assert buffer.get_n_events(0, None) == []


def test_the_six_named_fennic_nodes_work_in_a_filter_graph():
    buffer = Buffer()
    g, node = through("FennicMemberSelect", Source(), buffer, MIXED)
    assert isinstance(node, MemberSelect)
    assert fields(buffer.get_events()) == fields(MIXED)

    g, node = through("FennicEventTypeFilter_OutputEvents", Source(), Buffer(), [])
    assert isinstance(node, TypeFilter)
    assert node.get_available_types() == TYPES

    buffer = Buffer()
    g, node = through("FennicForward", Source(), buffer, MIXED)
    assert fields(buffer.get_events()) == fields(MIXED)

    vantor = ostrel.BufferSinkNode_vantor_event()
    g, node = through("FennicDvsToVantorConverter", Source(), vantor, MIXED)
    assert [(e.source, e.y, e.x, e.layer, e.feature, e.timestamp) for e in vantor.get_events()] == [
        (0, 1, 2, 0, 1, 5), (0, 0, 0, 0, 0, 0)]

    # Camera events outside the chip's 128 x 128 sensor are dropped, not wrapped onto a pixel.
    counter = InputCounter()
    g, node = through("cameraToFennicInput", fixture.EventSource_camera_event_dvs_event(), counter,
                      [camera_event(0, 0), camera_event(127, 127), camera_event(128, 5), camera_event(5, 256),
                       camera_event(300, 300), camera_event(1, 1)])
    assert counter.get_count() == 3

    counter = InputCounter()
    g, node = through("Davis346Center128ToFennicInput", fixture.EventSource_camera_event_dvs_event(), counter,
                      [camera_event(109, 100), camera_event(110, 66), camera_event(200, 194), camera_event(237, 193)])
    assert counter.get_count() == 2
