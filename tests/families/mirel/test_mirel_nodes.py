"""The graph nodes on the mirel event variants, from Python: their classes and places, the type
filter's table and its unknown-type text, the member select on a small batch, the counters, and
the six named mirel nodes built by an event filter graph.

Batches are written by the test build's source nodes (fixture.EventSource_...); a node that no
graph runs takes one pass through fixture.apply_node.
"""

import pytest

import ostrel
from ostrel import graph, iris
from ostrel_fixtures import fixture
from ostrel.mirel import event as ev
import event_helpers
from event_helpers import make, fields, through, camera_event

Buffer = ostrel.BufferSinkNode_mirel_event_output_event
OutputCounter = ostrel.EventCounterSink_mirel_event_output_event
InputCounter = ostrel.EventCounterSink_mirel_event_input_event
TypeFilter = graph.nodes.EventTypeFilter_mirel_event_output_event
MemberSelect = graph.nodes.MemberSelect_mirel_event_output_event
Source = fixture.EventSource_mirel_event_output_event
InputSource = fixture.EventSource_mirel_event_input_event

TYPES = ["mirel::event::OutputEvent", "mirel::event::Spike", "mirel::event::DvsEvent",
         "mirel::event::InputInterfaceEvent", "mirel::event::NeuronValue", "mirel::event::BiasValue",
         "mirel::event::WeightValue", "mirel::event::RegisterValue", "mirel::event::MemoryValue",
         "mirel::event::BistValue", "mirel::event::ProbeValue", "mirel::event::ReadoutValue"]


# Every alternative, some twice, with members the cases below tell apart.
MIXED = [
    make(ev.Spike, layer=2, feature=3, y=1, x=2, timestamp=0),            # 0
    make(ev.Spike, layer=1, timestamp=5),                                  # 1
    make(ev.DvsEvent, p=True, y=1, x=2, layer=2),                          # 2 (its timestamp, 0, is not reflected)
    make(ev.DvsEvent, p=False, layer=9),                                   # 3
    make(ev.InputInterfaceEvent, value=256, msp=True),                     # 4
    make(ev.InputInterfaceEvent, value=0),                                 # 5
    make(ev.NeuronValue, monitor_tag=1, kill=True, neuron_state=-3),       # 6
    make(ev.NeuronValue, monitor_tag=0, kill=False, neuron_state=5),       # 7
    make(ev.BiasValue, monitor_tag=2, kill=True, bias=0),                  # 8
    make(ev.WeightValue, kill=False, weight=-1),                           # 9
    make(ev.WeightValue, kill=True, weight=5),                             # 10
    make(ev.RegisterValue, layer=2, index=1, data=0, timestamp=0),         # 11
    make(ev.MemoryValue, layer=1, address=2, data=5, timestamp=7),         # 12
    make(ev.BistValue, layer=2, word_part=1),                              # 13
    make(ev.ProbeValue, core=2, value=0),                                  # 14
    make(ev.ReadoutValue, value=0),                                        # 15
]


def picked(*indices):
    return fields([MIXED[i] for i in indices])


def wired(node):
    """(a source into node, a buffer after it)."""
    return event_helpers.wired(Source(), node, Buffer())


def test_node_classes_sit_where_their_registered_names_say():
    assert Buffer.__module__ == "ostrel" and Buffer.__name__ == "BufferSinkNode_mirel_event_output_event"
    assert OutputCounter.__module__ == InputCounter.__module__ == "ostrel"
    assert TypeFilter.__module__ == MemberSelect.__module__ == "ostrel.graph.nodes"
    assert TypeFilter.__name__ == "EventTypeFilter_mirel_event_output_event"
    assert MemberSelect.__name__ == "MemberSelect_mirel_event_output_event"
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
    node.set_desired_type("mirel::event::Spike")
    assert node.get_desired_type() == "mirel::event::Spike"
    for name in ["Spike", "mirel::event::spike", "", "mirel::event::RouterEvent", "mirel2::event::Spike"]:
        with pytest.raises(RuntimeError) as error:
            node.set_desired_type(name)
        assert str(error.value) == 'The desired type: "%s" is unknown!' % name
    assert node.get_desired_type() == "mirel::event::Spike"
    node.set_desired_type("mirel::event::OutputEvent")
    assert node.get_desired_type() == ""


def test_the_type_filter_forwards_the_selected_alternative():
    node = TypeFilter()
    source, buffer = wired(node)
    node.set_desired_type("mirel::event::MemoryValue")
    source.write(MIXED)
    fixture.apply_node(node)
    assert fields(buffer.get_events()) == picked(12)


@pytest.mark.parametrize("values, member, kept", [
    ([2], "layer", (0, 2, 11, 13)),
    ([0], "value", (5, 14, 15)),            # 256 is no value from 0 to 255
    ([1], "kill", (6, 8, 10)),
    ([2], "kill", ()),
    ([255], "weight", ()),                  # not even weight -1
    ([5], "weight", (10,)),
    ([5, 253], "neuron_state", (7,)),       # -3 never passes
    ([0], "timestamp", (0, 11)),            # a DVS event's timestamp is not selectable
    ([1], "wordPart", (13,)),
    ([1], "word_part", ()),
    ([2], "Layer", ()),
    ([], "layer", ()),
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
    assert fields(buffer.get_events()) == picked(1, 12)


def test_counters_count_the_events_of_their_own_variant():
    outputs, inputs = OutputCounter(), InputCounter()
    source, input_source = Source(), InputSource()
    assert source.add_destination(outputs.get_input_channel()) is True
    assert input_source.add_destination(inputs.get_input_channel()) is True
    assert input_source.add_destination(outputs.get_input_channel()) is False
    source.write(MIXED * 10)
    input_source.write([ev.RouterEvent(), ev.ReadProbe()])
    assert outputs.get_count() == 160
    assert outputs.get_count() == 0
    assert inputs.get_count() == 2


def test_the_six_named_mirel_nodes_work_in_a_filter_graph():
    buffer = Buffer()
    g, node = through("MirelMemberSelect", Source(), buffer, MIXED)
    assert isinstance(node, MemberSelect)
    assert fields(buffer.get_events()) == fields(MIXED)

    g, node = through("MirelEventTypeFilter_OutputEvents", Source(), Buffer(), [])
    assert isinstance(node, TypeFilter)
    assert node.get_available_types() == TYPES

    buffer = Buffer()
    g, node = through("MirelForward", Source(), buffer, MIXED)
    assert fields(buffer.get_events()) == fields(MIXED)

    vantor = ostrel.BufferSinkNode_vantor_event()
    g, node = through("MirelDvsToVantorConverter", Source(), vantor, MIXED)
    assert [(e.source, e.y, e.x, e.layer, e.feature) for e in vantor.get_events()] == [(0, 1, 2, 0, 1),
                                                                                         (0, 0, 0, 0, 0)]

    # Camera events outside the chip's 128 x 128 sensor are dropped, not wrapped onto a pixel.
    counter = InputCounter()
    g, node = through("cameraToMirelInput", fixture.EventSource_camera_event_dvs_event(), counter,
                      [camera_event(0, 0), camera_event(127, 127), camera_event(128, 5), camera_event(5, 256),
                       camera_event(300, 300), camera_event(1, 1)])
    assert counter.get_count() == 3

    counter = InputCounter()
    g, node = through("Davis346Center128ToMirelInput", fixture.EventSource_camera_event_dvs_event(), counter,
                      [camera_event(109, 100), camera_event(110, 66), camera_event(200, 194), camera_event(237, 193)])
    assert counter.get_count() == 2
