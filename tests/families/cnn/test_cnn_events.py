"""The event records both CNN chips, mirel2 and mirel2b, share, from Python: the ranges their
properties take, their descriptions, equality and hashing. A family's own records, names and codec
functions are tested with the family.
"""
import importlib

import pytest

from event_helpers import make

FAMILIES = ["mirel2", "mirel2b"]


@pytest.fixture(params=FAMILIES)
def ev(request):
    return importlib.import_module(f"ostrel.{request.param}.event")


@pytest.mark.parametrize("record, name, good, bad, type_text", [
    ("RouterEvent", "x", 0, 300, "(unsigned char), integer bounds [0,255]"),
    ("Spike", "layer", 255, 256, "(unsigned char), integer bounds [0,255]"),
    ("Spike", "layer", 0, -1, "(unsigned char), integer bounds [0,255]"),
    ("RouterEvent", "feature", 65535, 65536, "(short unsigned int), integer bounds [0,65535]"),
    ("WriteMemoryValue", "address", 65535, 65536, "(short unsigned int), integer bounds [0,65535]"),
    ("WriteNeuronValue", "address", 0, 4294967296, "(unsigned int), integer bounds [0,4294967295]"),
    ("ReadBiasValue", "address", 4294967295, 4294967296, "(unsigned int), integer bounds [0,4294967295]"),
    ("NeuronValue", "neuron_state", -32768, 32768, "(short int), integer bounds [-32768,32767]"),
    # The compiler's spelling of the type: g++ writes "short int".
    ("WriteBiasValue", "bias", 0, -32769, "(short int), integer bounds [-32768,32767]"),
    ("WriteWeightValue", "weight", 0, 128, "(signed char), integer bounds [-128,127]"),
    ("WriteWeightValue", "weight", -128, 128, "(signed char), integer bounds [-128,127]"),
    ("MemoryValue", "address", 0, 1.0, "(short unsigned int), integer bounds [0,65535]"),
])
def test_a_value_out_of_its_members_range_is_refused_and_the_member_kept(ev, record, name, good, bad, type_text):
    value = make(getattr(ev, record), **{name: good})
    with pytest.raises(TypeError) as error:
        setattr(value, name, bad)
    assert str(error.value) == f"{type(bad)} could not be casted to expected type {type_text}"
    assert getattr(value, name) == good


def test_members_take_the_whole_range_of_their_type(ev):
    # The chip's widths are the encoder's business.
    record = ev.ReadNeuronValue()
    record.monitor_tag = 255
    record.address = 4294967295
    assert (record.monitor_tag, record.address) == (255, 4294967295)


def test_descriptions_equality_and_hashing(ev):
    spike = make(ev.Spike, layer=1, feature=2, y=3, x=4, timestamp=4294967295)
    assert str(spike) == "Spike event layer 1, feature 2, x 4, y 3, timestamp 4294967295"
    assert str(ev.Spike()) == "Spike event layer 0, feature 0, x 0, y 0, timestamp 0"
    assert str(make(ev.RouterEvent, layer=1, feature=2, y=4, x=3)) == "Router event layer 1, feature 2, x 3, y 4"
    assert str(make(ev.RouterEvent, layer=1, feature=2, y=3, x=4)) == "Router event layer 1, feature 2, x 4, y 3"
    assert str(make(ev.InputInterfaceEvent, value=7, msp=True)) == "InputInterfaceEvent event value 7, msp 1"
    assert str(make(ev.WriteWeightValue, weight=-5)) == "WriteWeightValue event layer 0, address 0, kill 0, weight -5"
    assert str(make(ev.MemoryValue, data_sel=1, id=2, layer=3, address=4, data=5)) == \
        "MemoryValue event dataSel 1, id 2, layer 3, address 4, data 5"
    assert str(make(ev.WriteBiasValue, bias=-32768)).endswith(", bias -32768")

    assert spike == make(ev.Spike, layer=1, feature=2, y=3, x=4, timestamp=4294967295)
    assert spike != make(ev.Spike, layer=1, feature=2, y=3, x=4, timestamp=0)
    assert ev.WriteWeightValue() == ev.WriteWeightValue()
    assert make(ev.WriteWeightValue, kill=True) != ev.WriteWeightValue()
    for other in (ev.KillSensorPixel(), 0, None):
        with pytest.raises(TypeError):
            ev.RouterEvent() == other  # noqa: B015
    with pytest.raises(TypeError):
        hash(spike)
    with pytest.raises(TypeError):
        ev.Spike(1)
