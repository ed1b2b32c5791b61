"""An enumeration called with a number makes a value of that number, one that may name no
enumerator. Such a value is refused wherever Python hands it to a record (a property, a dict, a
constructor, a proxy's write), for every enumeration of every family: a ValueError names the
enumeration and the value, and the record keeps what it held, so what it holds always saves,
loads and applies."""
import pytest

from ostrel import arbel, corvex1, corvex2
from ostrel.arbel import configuration as arbel_cfg
from ostrel.fennic import configuration as fennic_cfg
from ostrel.mirel import configuration as mirel_cfg
from ostrel_fixtures import fixture

rows = fixture.rows

CASES = [
    # (the record, member, enumeration, its registered name, a number it does not name, a value it names)
    (arbel_cfg.ArbelConfiguration, "operation_mode", arbel.OperationMode, "arbel::OperationMode", 7,
     arbel.OperationMode.RealTime),
    (lambda: fennic_cfg.FennicConfiguration().debug_config, "dvs_probe_point", fennic_cfg.DVSProbePoint,
     "fennic::configuration::DVSProbePoint", 40, fennic_cfg.DVSProbePoint.Pooling),
    (lambda: mirel_cfg.MirelConfiguration().debug_config.cnn_layers_config[8].probe_points, "neuron",
     mirel_cfg.NeuronProbePoint, "mirel::configuration::NeuronProbePoint", -1, mirel_cfg.NeuronProbePoint.SpikeHeaderB),
    (corvex1.Corvex1Synapse, "syn_type", corvex1.Corvex1SynType, "corvex1::Corvex1SynType", 4,
     corvex1.Corvex1SynType.AMPA),
    # Values of single bits: one between two of them names none.
    (corvex2.Corvex2Synapse, "dendrite", corvex2.Dendrite, "corvex2::Dendrite", 384, corvex2.Dendrite.gaba),
    (rows.Synapse, "dendrite", rows.Dendrite, "fixture::rows::Dendrite", 3, rows.Dendrite.shunt),
]
IDS = [case[3] for case in CASES]


def refusal(name, number):
    return "^value %d names no enumerator of %s$" % (number, name)


@pytest.mark.parametrize("make, member, enum, name, number, named", CASES, ids=IDS)
def test_a_property_refuses_a_value_that_names_no_enumerator(make, member, enum, name, number, named):
    record = make()
    unnamed = enum(number)
    assert unnamed.value == number, "the enumeration still makes it"
    before = record.to_json()
    with pytest.raises(ValueError, match=refusal(name, number)):
        setattr(record, member, unnamed)
    assert record.to_json() == before
    setattr(record, member, named)
    assert getattr(record, member) == named
    # What it holds loads again.
    again = type(record)()
    again.from_json(record.to_json())
    assert getattr(again, member) == named


def test_a_dict_with_such_a_value_changes_nothing():
    c = fennic_cfg.FennicConfiguration()
    before = c.to_json()
    with pytest.raises(ValueError, match=refusal("fennic::configuration::DVSProbePoint", 40)):
        c.debug_config = {"readout": fennic_cfg.ReadoutProbePoint.ReadoutChannel5,
                          "dvs_probe_point": fennic_cfg.DVSProbePoint(40)}
    assert c.to_json() == before, "all or nothing"
    c = mirel_cfg.MirelConfiguration()
    before = c.to_json()
    with pytest.raises(ValueError, match=refusal("mirel::configuration::NeuronProbePoint", 16)):
        c.debug_config.cnn_layers_config[8].probe_points = {"neuron_enable": True,
                                                            "neuron": mirel_cfg.NeuronProbePoint(16)}
    assert c.to_json() == before


def test_containers_of_enumerations_are_looked_into():
    tables = rows.Tables()
    tables.dendrites = {1: rows.Dendrite.shunt}
    with pytest.raises(ValueError, match=refusal("fixture::rows::Dendrite", 3)):
        tables.dendrites = {1: rows.Dendrite.ampa, 2: rows.Dendrite(3)}
    assert tables.dendrites == {1: rows.Dendrite.shunt}
    with pytest.raises(ValueError, match=refusal("fixture::rows::Dendrite", 5)):
        tables.dendrites = {4: rows.Dendrite(5)}
    assert tables.dendrites == {1: rows.Dendrite.shunt}


def test_a_constructor_refuses_such_a_value():
    with pytest.raises(ValueError, match=refusal("fixture::rows::Dendrite", 3)):
        rows.Synapse(rows.Dendrite(3), True)
    synapse = rows.Synapse(rows.Dendrite.nmda, True)
    assert (synapse.dendrite, synapse.stp, synapse.tag) == (rows.Dendrite.nmda, True, 0)
