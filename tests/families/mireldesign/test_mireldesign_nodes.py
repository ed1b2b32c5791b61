"""The graph nodes on the event variants of the two families of the mirel design (mirel and
fennic), from Python, once for each: their classes and places, the type filter's table
and its unknown-type text, the member select on a small batch (fennic's timestamps are
reflected members, mirel's five stamped records keep theirs out), the counters, the
buffer, and the six named nodes of each family built by an event filter graph.

Batches are written by the test build's source nodes (fixture.EventSource_...); a node that no
graph runs takes one pass through fixture.apply_node.
"""

import types

import pytest

import ostrel
from ostrel import graph, iris
from ostrel_fixtures import fixture
import event_helpers
from event_helpers import make, fields, through, camera_event


def spec(name, mixed, other_spike, selections):
    """A family's classes, names and batch."""
    variant = name + "_event_output_event"
    family = types.SimpleNamespace(
        name=name, ev=getattr(ostrel, name).event, prefix=name.capitalize(),
        Buffer=getattr(ostrel, "BufferSinkNode_" + variant),
        OutputCounter=getattr(ostrel, "EventCounterSink_" + variant),
        InputCounter=getattr(ostrel, "EventCounterSink_%s_event_input_event" % name),
        TypeFilter=getattr(graph.nodes, "EventTypeFilter_" + variant),
        MemberSelect=getattr(graph.nodes, "MemberSelect_" + variant),
        Source=getattr(fixture, "EventSource_" + variant),
        InputSource=getattr(fixture, "EventSource_%s_event_input_event" % name),
        types=["%s::event::%s" % (name, t) for t in
               ["OutputEvent", "Spike", "DvsEvent", "InputInterfaceEvent", "NeuronValue", "BiasValue", "WeightValue",
                "RegisterValue", "MemoryValue", "BistValue", "ProbeValue", "ReadoutValue"]],
        other_spike=other_spike, selections=selections)
    family.mixed = mixed(family.ev)
    return family


# Every alternative, some twice, with members the cases below tell apart.
def mirel_mixed(ev):
    return [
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


def fennic_mixed(ev):
    return [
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


# (values, member, the indices of the events kept)
MIREL_SELECTIONS = [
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
]
FENNIC_SELECTIONS = [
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
]

FAMILIES = {
    "mirel": lambda: spec("mirel", mirel_mixed, "mirel2::event::Spike", MIREL_SELECTIONS),
    "fennic": lambda: spec("fennic", fennic_mixed, "mirel::event::Spike", FENNIC_SELECTIONS),
}


@pytest.fixture(params=sorted(FAMILIES))
def family(request):
    return FAMILIES[request.param]()


def picked(family, *indices):
    return fields([family.mixed[i] for i in indices])


def wired(family, node):
    """(a source into node, a buffer after it)."""
    return event_helpers.wired(family.Source(), node, family.Buffer())


def test_node_classes_sit_where_their_registered_names_say(family):
    variant = family.name + "_event_output_event"
    assert family.Buffer.__module__ == "ostrel" and family.Buffer.__name__ == "BufferSinkNode_" + variant
    assert family.OutputCounter.__module__ == family.InputCounter.__module__ == "ostrel"
    assert family.OutputCounter.__name__ == "EventCounterSink_" + variant
    assert family.InputCounter.__name__ == "EventCounterSink_%s_event_input_event" % family.name
    assert family.TypeFilter.__module__ == family.MemberSelect.__module__ == "ostrel.graph.nodes"
    assert family.TypeFilter.__name__ == "EventTypeFilter_" + variant
    assert family.MemberSelect.__name__ == "MemberSelect_" + variant
    methods = {
        family.Buffer: {"is_empty", "get_buf", "get_events", "get_events_blocking", "get_n_events",
                        "get_input_channel"},
        family.OutputCounter: {"get_count", "get_input_channel"},
        family.InputCounter: {"get_count", "get_input_channel"},
        family.TypeFilter: {"set_desired_type", "get_desired_type", "get_available_types", "get_input_channel",
                            "add_destination", "remove_destination"},
        family.MemberSelect: {"set_white_list", "reset", "get_input_channel", "add_destination", "remove_destination"},
    }
    for cls, names in methods.items():
        node = cls()
        assert isinstance(node, iris.NodeInterface)
        assert {n for n in dir(cls) if not n.startswith("_")} == names | {"get_dropped_events"}, cls.__name__


def test_the_type_filter_offers_the_twelve_names_and_refuses_any_other(family):
    node = family.TypeFilter()
    assert node.get_available_types() == family.types
    assert node.get_desired_type() == ""
    spike = family.name + "::event::Spike"
    node.set_desired_type(spike)
    assert node.get_desired_type() == spike
    for name in ["Spike", family.name + "::event::spike", "", family.name + "::event::RouterEvent",
                 family.other_spike]:
        with pytest.raises(RuntimeError) as error:
            node.set_desired_type(name)
        assert str(error.value) == 'The desired type: "%s" is unknown!' % name
    assert node.get_desired_type() == spike
    node.set_desired_type(family.name + "::event::OutputEvent")
    assert node.get_desired_type() == ""


def test_the_type_filter_forwards_the_selected_alternative(family):
    node = family.TypeFilter()
    source, buffer = wired(family, node)
    node.set_desired_type(family.name + "::event::MemoryValue")
    source.write(family.mixed)
    fixture.apply_node(node)
    memory = [i for i, e in enumerate(family.mixed) if isinstance(e, family.ev.MemoryValue)]
    assert fields(buffer.get_events()) == picked(family, *memory) == picked(family, {"mirel": 12, "fennic": 11}[family.name])


def test_the_type_filter_forwards_nothing_until_chosen_then_the_selected_alternative(family):
    node = family.TypeFilter()
    source, buffer = wired(family, node)
    source.write(family.mixed)
    fixture.apply_node(node)
    assert buffer.get_events() == []
    node.set_desired_type(family.name + "::event::ReadoutValue")
    fixture.apply_node(node)  # what came before the choice, filtered now
    assert fields(buffer.get_events()) == picked(family, *{"mirel": (15,), "fennic": (14, 15)}[family.name])


@pytest.mark.parametrize("name, values, member, kept",
                         [("mirel",) + case for case in MIREL_SELECTIONS] +
                         [("fennic",) + case for case in FENNIC_SELECTIONS])
def test_member_select_keeps_the_events_whose_named_member_is_listed(name, values, member, kept):
    family = FAMILIES[name]()
    node = family.MemberSelect()
    source, buffer = wired(family, node)
    node.set_white_list(values, member)
    source.write(family.mixed)
    fixture.apply_node(node)
    assert fields(buffer.get_events()) == picked(family, *kept)
    node.reset()
    source.write(family.mixed)
    fixture.apply_node(node)
    assert fields(buffer.get_events()) == fields(family.mixed)


@pytest.mark.parametrize("values, member", [([1], None), ([300], "layer"), ([-1], "layer"), (None, "layer")])
def test_member_select_refuses_arguments_before_the_node_is_reached(family, values, member):
    node = family.MemberSelect()
    source, buffer = wired(family, node)
    node.set_white_list([1], "layer")
    with pytest.raises(TypeError):
        node.set_white_list(values, member)
    source.write(family.mixed)
    fixture.apply_node(node)
    assert fields(buffer.get_events()) == picked(family, *{"mirel": (1, 12), "fennic": (1, 11)}[family.name])


def test_counters_count_the_events_of_their_own_variant(family):
    outputs, inputs = family.OutputCounter(), family.InputCounter()
    source, input_source = family.Source(), family.InputSource()
    assert source.add_destination(outputs.get_input_channel()) is True
    assert input_source.add_destination(inputs.get_input_channel()) is True
    assert input_source.add_destination(outputs.get_input_channel()) is False
    source.write(family.mixed * 10)
    input_source.write([family.ev.RouterEvent(), family.ev.ReadProbe()])
    assert outputs.get_count() == 160
    assert outputs.get_count() == 0
    assert inputs.get_count() == 2
    source.write(family.mixed[:3])
    source.write(family.mixed[:5])
    assert outputs.get_count() == 8


def test_a_buffer_hands_out_the_oldest_events_first(family):
    buffer = family.Buffer()
    source = family.Source()
    assert source.add_destination(buffer.get_input_channel())
    assert buffer.is_empty() and buffer.get_events() == []
    source.write(family.mixed[:7])
    assert fields(buffer.get_n_events(5, None)) == picked(family, 0, 1, 2, 3, 4)
    assert not buffer.is_empty()
    assert fields(buffer.get_events()) == picked(family, 5, 6)
    assert buffer.get_n_events(0, None) == []


def test_the_six_named_nodes_work_in_a_filter_graph(family):
    prefix = family.prefix
    buffer = family.Buffer()
    g, node = through(prefix + "MemberSelect", family.Source(), buffer, family.mixed)
    assert isinstance(node, family.MemberSelect)
    assert fields(buffer.get_events()) == fields(family.mixed)

    g, node = through(prefix + "EventTypeFilter_OutputEvents", family.Source(), family.Buffer(), [])
    assert isinstance(node, family.TypeFilter)
    assert node.get_available_types() == family.types

    buffer = family.Buffer()
    g, node = through(prefix + "Forward", family.Source(), buffer, family.mixed)
    assert fields(buffer.get_events()) == fields(family.mixed)

    vantor = ostrel.BufferSinkNode_vantor_event()
    g, node = through(prefix + "DvsToVantorConverter", family.Source(), vantor, family.mixed)
    expected = {"mirel": [(0, 1, 2, 0, 1, 0), (0, 0, 0, 0, 0, 0)], "fennic": [(0, 1, 2, 0, 1, 5), (0, 0, 0, 0, 0, 0)]}
    assert [(e.source, e.y, e.x, e.layer, e.feature, e.timestamp) for e in vantor.get_events()] == expected[family.name]

    # Camera events outside the chip's 128 x 128 sensor are dropped, not wrapped onto a pixel.
    counter = family.InputCounter()
    g, node = through("cameraTo%sInput" % prefix, fixture.EventSource_camera_event_dvs_event(), counter,
                      [camera_event(0, 0), camera_event(127, 127), camera_event(128, 5), camera_event(5, 256),
                       camera_event(300, 300), camera_event(1, 1)])
    assert counter.get_count() == 3

    counter = family.InputCounter()
    g, node = through("Davis346Center128To%sInput" % prefix, fixture.EventSource_camera_event_dvs_event(), counter,
                      [camera_event(109, 100), camera_event(110, 66), camera_event(200, 194), camera_event(237, 193)])
    assert counter.get_count() == 2
