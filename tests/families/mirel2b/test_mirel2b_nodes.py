"""The graph nodes on the mirel2b event variants, from Python: their classes and texts, the type
filter and the member select on the DVS filter records' members, and the counters on them. What
both CNN chips' nodes share runs on both (tests/families/cnn/test_cnn_nodes.py).

Batches are written by the test build's source nodes (fixture.EventSource_...); a node that no
graph runs takes one pass through fixture.apply_node.
"""

import pytest

import ostrel
from ostrel import graph, iris
from ostrel_fixtures import fixture
from ostrel.mirel2b import event as ev
import event_helpers
from event_helpers import make, fields

Buffer = ostrel.BufferSinkNode_mirel2b_event_output_event
OutputCounter = ostrel.EventCounterSink_mirel2b_event_output_event
InputCounter = ostrel.EventCounterSink_mirel2b_event_input_event
TypeFilter = graph.nodes.EventTypeFilter_mirel2b_event_output_event
MemberSelect = graph.nodes.MemberSelect_mirel2b_event_output_event
Source = fixture.EventSource_mirel2b_event_output_event
InputSource = fixture.EventSource_mirel2b_event_input_event

TYPES = ["mirel2b::event::OutputEvent"] + ["mirel2b::event::" + name for name in [
    "Spike", "DvsEvent", "InputInterfaceEvent", "S2PMonitorEvent", "NeuronValue", "BiasValue", "WeightValue",
    "RegisterValue", "MemoryValue", "ReadoutValue", "ContextSensitiveEvent", "FilterDvsEvent", "FilterValueCurrent",
    "FilterValuePrevious"]]


MIXED = [
    make(ev.Spike, layer=0, feature=3, y=1, x=2, timestamp=5),          # 0
    make(ev.DvsEvent, p=True, y=1, x=2, timestamp=5),                    # 1
    make(ev.RegisterValue, layer=0, type=1, index=2, data=7),            # 2
    make(ev.FilterDvsEvent, x=7, y=3, p=True),                           # 3
    make(ev.FilterValueCurrent, counter_data=7),                         # 4
    make(ev.FilterValuePrevious, counter_data=9),                        # 5
    make(ev.ReadoutValue, value=7),                                      # 6
]


def wired(node):
    """(a source into node, a buffer after it)."""
    return event_helpers.wired(Source(), node, Buffer())


def test_node_classes_sit_where_their_registered_names_say():
    assert (Buffer.__module__, Buffer.__name__) == ("ostrel", "BufferSinkNode_mirel2b_event_output_event")
    assert (InputCounter.__module__, InputCounter.__name__) == ("ostrel", "EventCounterSink_mirel2b_event_input_event")
    assert (TypeFilter.__module__, MemberSelect.__module__) == ("ostrel.graph.nodes", "ostrel.graph.nodes")
    methods = {
        Buffer: {"is_empty", "get_buf", "get_events", "get_events_blocking", "get_n_events", "get_input_channel"},
        OutputCounter: {"get_count", "get_input_channel"},
        InputCounter: {"get_count", "get_input_channel"},
        TypeFilter: {"set_desired_type", "get_desired_type", "get_available_types", "get_input_channel",
                     "add_destination", "remove_destination"},
        MemberSelect: {"set_white_list", "reset", "get_input_channel", "add_destination", "remove_destination"},
    }
    for cls, names in methods.items():
        assert isinstance(cls(), iris.NodeInterface)
        assert {n for n in dir(cls) if not n.startswith("_")} == names | {"get_dropped_events"}, cls.__name__
        with pytest.raises(TypeError):
            cls(1)


def test_the_type_filter_offers_the_qualified_names_and_forwards_the_filter_records():
    node = TypeFilter()
    assert node.get_available_types() == TYPES
    assert node.get_desired_type() == ""
    for name in ["FilterDvsEvent", "mirel2::event::Spike", "mirel2b::event::RouterEvent", ""]:
        with pytest.raises(RuntimeError) as error:
            node.set_desired_type(name)
        assert str(error.value) == 'The desired type: "%s" is unknown!' % name
    source, buffer = wired(node)
    node.set_desired_type("mirel2b::event::FilterDvsEvent")
    source.write(MIXED)
    fixture.apply_node(node)
    assert fields(buffer.get_events()) == fields([MIXED[3]])
    assert node.get_desired_type() == "mirel2b::event::FilterDvsEvent"


@pytest.mark.parametrize("values, member, kept", [
    ([7], "counterData", (4,)),
    ([7], "x", (3,)),
    ([1], "p", (1, 3)),
    ([7], "value", (6,)),
    ([3], "y", (3,)),
])
def test_member_select_keeps_the_events_whose_named_member_is_listed(values, member, kept):
    node = MemberSelect()
    source, buffer = wired(node)
    node.set_white_list(values, member)
    source.write(MIXED)
    fixture.apply_node(node)
    assert fields(buffer.get_events()) == fields([MIXED[i] for i in kept])
    node.reset()
    source.write(MIXED)
    fixture.apply_node(node)
    assert fields(buffer.get_events()) == fields(MIXED)


def test_counters_count_the_events_of_their_own_variant():
    outputs, inputs = OutputCounter(), InputCounter()
    source, input_source = Source(), InputSource()
    assert source.add_destination(outputs.get_input_channel())
    assert not source.add_destination(inputs.get_input_channel())
    assert input_source.add_destination(inputs.get_input_channel())
    source.write(MIXED)
    input_source.write([make(ev.ReadFilterValue, x=1, y=2), make(ev.RouterEvent, layer=1)])
    assert (outputs.get_count(), inputs.get_count()) == (len(MIXED), 2)
    assert (outputs.get_count(), inputs.get_count()) == (0, 0)
