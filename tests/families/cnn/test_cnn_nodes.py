"""The graph nodes on the event variants of both CNN chips, mirel2 and mirel2b, from Python: the
member select and the counters on a batch of the records both chips share. A family's own records,
node classes and names are tested with the family.

Batches are written by the test build's source nodes (fixture.EventSource_...); a node that no
graph runs takes one pass through fixture.apply_node.
"""
import importlib

import pytest

import ostrel
from ostrel import graph
from ostrel_fixtures import fixture
import event_helpers
from event_helpers import make, fields

FAMILIES = ["mirel2", "mirel2b"]


class Family:
    """A family's event module, node classes and a batch with one event of each shared output record."""

    def __init__(self, name):
        ev = importlib.import_module(f"ostrel.{name}.event")
        self.ev = ev
        self.Buffer = getattr(ostrel, f"BufferSinkNode_{name}_event_output_event")
        self.OutputCounter = getattr(ostrel, f"EventCounterSink_{name}_event_output_event")
        self.InputCounter = getattr(ostrel, f"EventCounterSink_{name}_event_input_event")
        self.MemberSelect = getattr(graph.nodes, f"MemberSelect_{name}_event_output_event")
        self.Source = getattr(fixture, f"EventSource_{name}_event_output_event")
        self.InputSource = getattr(fixture, f"EventSource_{name}_event_input_event")
        # One event of each alternative, some twice, with members the cases below tell apart.
        self.mixed = [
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

    def picked(self, *indices):
        return fields([self.mixed[i] for i in indices])

    def wired(self, node):
        """(a source into node, a buffer after it)."""
        return event_helpers.wired(self.Source(), node, self.Buffer())


@pytest.fixture(params=FAMILIES)
def family(request):
    return Family(request.param)


@pytest.mark.parametrize("values, member, kept", [
    ([0], "layer", (0, 9, 10)),
    ([1], "p", (2,)),
    ([1], "dataSel", (10,)),
    ([1], "data_sel", ()),
    ([255], "weight", ()),
    ([5], "timestamp", (0, 2)),
    ([7], "value", (4, 5, 12)),
    ([7], "Value", ()),
    ([], "layer", ()),
])
def test_member_select_keeps_the_events_whose_named_member_is_listed(family, values, member, kept):
    node = family.MemberSelect()
    source, buffer = family.wired(node)
    node.set_white_list(values, member)
    source.write(family.mixed)
    fixture.apply_node(node)
    assert fields(buffer.get_events()) == family.picked(*kept)
    node.reset()
    source.write(family.mixed)
    fixture.apply_node(node)
    assert fields(buffer.get_events()) == fields(family.mixed)


@pytest.mark.parametrize("values, member", [([1], None), ([256], "layer"), ([-1], "layer"), ([1.5], "layer"),
                                            (None, "layer"), (None, "x"), ([1], 3)])
def test_member_select_refuses_arguments_that_cannot_work_and_keeps_its_selection(family, values, member):
    node = family.MemberSelect()
    source, buffer = family.wired(node)
    node.set_white_list([1], "layer")
    with pytest.raises(TypeError):
        node.set_white_list(values, member)
    source.write(family.mixed)
    fixture.apply_node(node)
    assert fields(buffer.get_events()) == family.picked(1)


def test_counters_count_the_events_of_their_own_variant(family):
    outputs, inputs = family.OutputCounter(), family.InputCounter()
    source, input_source = family.Source(), family.InputSource()
    assert source.add_destination(outputs.get_input_channel()) is True
    assert input_source.add_destination(inputs.get_input_channel()) is True
    source.write(family.mixed * 10)
    input_source.write([family.ev.RouterEvent(), family.ev.ReadRegisterValue()])
    assert outputs.get_count() == 130
    assert outputs.get_count() == 0
    assert inputs.get_count() == 2
