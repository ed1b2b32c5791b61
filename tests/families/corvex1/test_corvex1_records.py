"""The corvex1 configuration, bias and stimulus classes from Python: the module's classes,
constructors, properties and their conversions, edits through views, the bias group's dict
form, and JSON."""
import json
import re

import pytest

import ostrel
from ostrel import corvex1 as c1
from enum_values import check_refused

from event_helpers import check_load_names_key

INVALID_NAME = "Invalid parameter name\uff01"
UCHAR = r"\((unsigned char)\), integer bounds \[0,255\]"
USHORT = r"\((unsigned short|short unsigned int)\), integer bounds \[0,65535\]"


def state(obj):
    return json.loads(obj.to_json())["value0"]


def failure_line(member, type_text):
    return ("Failed reading dictionary member ' " + member + " ' Value could not be casted to the expected type ( "
            + type_text + " )  nor to a sub-dictionary.\n")


def type_text_of(error):
    """The member type's text inside a TypeError of a refused assignment."""
    return re.search(r"could not be casted to expected type \((.*)\)", str(error)).group(1)


def test_module_holds_the_local_classes_and_no_board_classes():
    names = {"Corvex1Chip", "Corvex1Configuration", "Corvex1Core", "Corvex1Destination", "Corvex1Event", "Spike",
             "TimestampWrapEvent", "Corvex1Neuron", "Corvex1Parameter", "Corvex1ParameterGroup", "Corvex1SynType",
             "Corvex1Synapse", "FpgaSpikeEvent"}
    assert names <= set(dir(c1))
    assert not {"Corvex1Model", "Corvex1Interface", "Corvex1PoissonGen", "Corvex1FpgaSpikeGen"} & set(dir(c1))
    assert [(e.name, e.value) for e in c1.Corvex1SynType.__members__.values()] == [
        ("GABA_B", 0), ("GABA_A", 1), ("NMDA", 2), ("AMPA", 3)]
    assert not hasattr(c1, "NMDA"), "enumerators stay on their class"
    for cls in (c1.Corvex1Synapse, c1.Corvex1Destination, c1.Corvex1Neuron, c1.Corvex1Core, c1.Corvex1Chip,
                c1.Corvex1Configuration, c1.Corvex1ParameterGroup):
        with pytest.raises(TypeError):
            cls(1)
    neuron = c1.Corvex1Neuron()
    neuron.listenCoreId = 3  # not a property: a plain attribute
    assert state(neuron)["chipId"] == 0


def test_defaults_from_positions():
    config = c1.Corvex1Configuration()
    assert [chip.chip_id for chip in config.chips] == [0, 1, 2, 3]
    neuron = config.chips[2].cores[1].neurons[7]
    assert (neuron.chip_id, neuron.core_id, neuron.neuron_id) == (2, 1, 7)
    assert {(s.syn_type, s.listen_neuron_id, s.listen_core_id) for s in neuron.synapses} == {(c1.Corvex1SynType.NMDA, 0, 0)}
    first = neuron.destinations[0]
    assert (first.target_chip_id, first.in_use, first.virtual_core_id, first.core_mask,
            first.sx, first.sy, first.dx, first.dy) == (16, True, 1, 0, 0, 0, 0, 1)
    assert [state(d) for d in neuron.destinations[1:]] == [state(c1.Corvex1Destination())] * 3
    group = config.chips[2].cores[1].parameter_group
    assert (group.get_chip_id(), group.get_core_id(), group.chip_id, group.core_id) == (2, 1, 2, 1)
    assert c1.Corvex1Neuron().destinations[0].sy == 1


@pytest.mark.parametrize("make, member, good, bad, text", [
    (c1.Corvex1Synapse, "listen_neuron_id", 65535, 65536, USHORT),
    (c1.Corvex1Synapse, "listen_core_id", 255, 256, UCHAR),
    (c1.Corvex1Destination, "sx", 255, -1, UCHAR),
    (c1.Corvex1Destination, "in_use", True, "yes", r"\(bool\), integer bounds \[0,1\]"),
    (c1.Corvex1Neuron, "neuron_id", 7, 7.0, USHORT),
    (c1.Corvex1Parameter, "coarse_value", 7, 300, UCHAR),
    (c1.Corvex1Parameter, "fine_value", True, 7.0, UCHAR),
    (c1.Corvex1ParameterGroup, "core_id", 3, -1, UCHAR),
    (c1.FpgaSpikeEvent, "isi", 65535, 65536, USHORT),
])
def test_integer_and_bool_properties_refuse_what_does_not_fit(make, member, good, bad, text):
    record = make()
    setattr(record, member, good)
    with pytest.raises(TypeError) as error:
        setattr(record, member, bad)
    assert re.fullmatch(re.escape(str(type(bad)) + " could not be casted to expected type ") + text, str(error.value))
    assert getattr(record, member) == good


def test_a_synapse_type_that_names_no_enumerator_is_refused():
    check_refused(c1.Corvex1Synapse(), "syn_type", c1.Corvex1SynType, "corvex1::Corvex1SynType", 4,
                  c1.Corvex1SynType.GABA_A)


def test_enumeration_and_record_properties():
    synapse = c1.Corvex1Synapse()
    synapse.syn_type = c1.Corvex1SynType.AMPA
    with pytest.raises(TypeError, match=r"\(corvex1::Corvex1SynType\)$"):
        synapse.syn_type = 1
    assert synapse.syn_type == c1.Corvex1SynType.AMPA
    neuron = c1.Corvex1Neuron()
    with pytest.raises(TypeError):
        neuron.synapses = [c1.Corvex1Synapse()] * 63
    neuron.synapses = [synapse] * 64
    assert {s.syn_type for s in neuron.synapses} == {c1.Corvex1SynType.AMPA}
    with pytest.raises(TypeError):
        neuron.destinations = [c1.Corvex1Destination()] * 5
    # A dict for a member that is no record is refused, and changes nothing.
    for record, member in ((synapse, "listen_core_id"), (synapse, "syn_type"), (neuron, "synapses"),
                           (c1.Corvex1Configuration(), "chips"), (c1.Corvex1Parameter(), "param_name")):
        before = state(record)
        with pytest.raises(TypeError):
            setattr(record, member, {"x": 1})
        assert state(record) == before


def test_edits_through_chips_and_param_map_reach_the_owner():
    config = c1.Corvex1Configuration()
    config.chips[3].cores[2].neurons[100].synapses[5].listen_neuron_id = 42
    config.chips[1].cores[0].parameter_group.param_map["IF_DC_P"].coarse_value = 3
    assert config.chips[3].cores[2].neurons[100].synapses[5].listen_neuron_id == 42
    assert config.chips[1].cores[0].parameter_group.get_parameter_by_name("IF_DC_P").coarse_value == 3
    # Entries taken from a read dict refer into the group; the dict itself is a copy.
    group = c1.Corvex1ParameterGroup()
    biases = group.param_map
    del biases["IF_DC_P"]
    assert len(group.param_map) == 25
    assert list(group.param_map) == sorted(group.param_map)
    returned = group.get_parameter_by_name("IF_THR_N")
    returned.fine_value = 1
    assert group.param_map["IF_THR_N"].fine_value == 120, "a method's result is a copy"


def test_views_of_replaced_items_raise():
    config = c1.Corvex1Configuration()
    chip = config.chips[3]
    core = config.chips[3].cores[1]
    config.chips = [c1.Corvex1Chip()]
    assert len(config.chips) == 1
    with pytest.raises(IndexError, match=r"chips\[3\] no longer exists"):
        chip.chip_id = 1
    with pytest.raises(IndexError, match="no longer exists"):
        core.core_id
    group = c1.Corvex1ParameterGroup()
    bias = group.param_map["IF_DC_P"]
    group.param_map = {"A": c1.Corvex1Parameter()}
    with pytest.raises(KeyError, match="no longer exists"):
        bias.fine_value = 1
    assert list(group.param_map) == ["A"] and group.param_map["A"].param_name == "PULSE_PWLK_P"
    with pytest.raises(ValueError, match="^there is no parameter name called IF_DC_P$"):
        group.get_linear_parameter("IF_DC_P")
    with pytest.raises(TypeError):
        group.param_map = 5
    assert list(group.param_map) == ["A"]
    with pytest.raises(TypeError):
        group.param_map = {"B": 1}
    assert list(group.param_map) == ["A"]


def test_parameter_constructors():
    dc = c1.Corvex1Parameter("IF_DC_P", 5, 20)
    assert (dc.param_name, dc.coarse_value, dc.fine_value, dc.type) == ("IF_DC_P", 5, 20, "P")
    assert c1.Corvex1Parameter("IF_THR_N", 3, 120).type == "N"
    for name in ("IF_DC_N", "if_thr_n", ""):
        with pytest.raises(RuntimeError) as error:
            c1.Corvex1Parameter(name, 0, 0)
        assert str(error.value) == INVALID_NAME
    with pytest.raises(TypeError):
        c1.Corvex1Parameter("IF_DC_P", 256, 0)
    with pytest.raises(TypeError):
        c1.Corvex1Parameter("IF_DC_P", 1, 2, "P")
    dc.param_name, dc.type = "anything", "Q"
    assert (dc.param_name, dc.type) == ("anything", "Q")


def test_group_methods():
    group = c1.Corvex1ParameterGroup()
    assert group.get_linear_parameter("IF_NMDA_N") == 0.0
    assert group.get_linear_parameter("IF_DC_P") == pytest.approx(37647060.0)
    group.param_map["IF_DC_P"].coarse_value = 3
    assert group.get_parameter_by_name("IF_DC_P").coarse_value == 3
    with pytest.raises(ValueError, match="^there is no parameter name called IF_THR$"):
        group.get_parameter_by_name("IF_THR")
    group.param_map["IF_DC_P"].coarse_value = 9
    with pytest.raises(ValueError, match="coarse value 9"):
        group.get_linear_parameter("IF_DC_P")


def test_parameter_group_dict_fill_is_all_or_nothing(capsys):
    core = c1.Corvex1Core()
    core.parameter_group = {"coreId": 3, "chip_id": 9, "other": 1}
    assert (core.parameter_group.core_id, core.parameter_group.chip_id) == (3, 0)
    core.parameter_group = {"paramMap": {"X": c1.Corvex1Parameter("R2R_P", 1, 2)}, "chipId": 2}
    assert list(core.parameter_group.param_map) == ["X"] and core.parameter_group.chip_id == 2
    assert capsys.readouterr().out == ""

    with pytest.raises(TypeError):
        core.parameter_group = {"paramMap": {}, "coreId": 300}
    assert list(core.parameter_group.param_map) == ["X"] and core.parameter_group.core_id == 3
    assert capsys.readouterr().out == failure_line("coreId", "unsigned char")

    with pytest.raises(TypeError) as error:
        c1.Corvex1ParameterGroup().param_map = 5
    map_text = type_text_of(error.value)
    with pytest.raises(TypeError):
        core.parameter_group = {"coreId": 1, "paramMap": 5}
    assert (list(core.parameter_group.param_map), core.parameter_group.core_id) == (["X"], 3)
    assert capsys.readouterr().out == failure_line("paramMap", map_text)
    # A value a plain member could take only as a dict undoes the fill too.
    with pytest.raises(TypeError):
        core.parameter_group = {"chipId": 1, "coreId": {"a": 1}}
    assert (core.parameter_group.chip_id, core.parameter_group.core_id) == (2, 3)
    capsys.readouterr()


def test_json_shapes():
    synapse = c1.Corvex1Synapse()
    assert json.loads(synapse.to_json()) == {"value0": {"synType": 2, "listenNeuronId": 0, "listenCoreId": 0}}
    assert list(state(c1.Corvex1Destination())) == ["targetChipId", "inUse", "virtualCoreId", "coreMask", "sx", "sy",
                                                    "dx", "dy"]
    neuron = state(c1.Corvex1Neuron())
    assert list(neuron) == ["chipId", "coreId", "neuronId", "synapses", "destinations"]
    assert list(neuron["synapses"]) == ["value%d" % i for i in range(64)]
    core = c1.Corvex1Core()
    document = state(core)
    assert list(document) == ["chipId", "coreId", "neurons", "parameterGroup"]
    group = document["parameterGroup"]
    assert list(group) == ["paramMap", "coreId", "chipId"]
    assert [entry["key"] for entry in group["paramMap"]][:2] == ["IF_AHTAU_N", "IF_AHTHR_N"]
    assert group["paramMap"][-1] == {"key": "R2R_P", "value": {"paramName": "R2R_P", "coarseValue": 3,
                                                              "fineValue": 85, "type": "P"}}
    assert list(state(c1.Corvex1Chip())) == ["cores", "chipId"]
    assert list(state(c1.Corvex1Parameter())) == ["paramName", "coarseValue", "fineValue", "type"]

    synapse.from_json('{"x": {"listenCoreId": 7, "synType": 3, "listenNeuronId": 9}}')
    assert (synapse.syn_type, synapse.listen_neuron_id, synapse.listen_core_id) == (c1.Corvex1SynType.AMPA, 9, 7)
    for text in ('{"x": {"listenCoreId": 300, "synType": 3, "listenNeuronId": 9}}',
                 '{"x": {"listenCoreId": 1, "synType": 4, "listenNeuronId": 9}}',
                 '{"x": {"synType": 1, "listenNeuronId": 1}}'):
        with pytest.raises(RuntimeError):
            synapse.from_json(text)
        assert (synapse.syn_type, synapse.listen_neuron_id, synapse.listen_core_id) == (c1.Corvex1SynType.AMPA, 9, 7)
    destination = c1.Corvex1Destination()
    with pytest.raises(RuntimeError):
        destination.from_json(json.dumps({"v": dict(state(destination), inUse=1)}))

    config = c1.Corvex1Configuration()
    two = {"value0": {"chips": state(config)["chips"][:2]}}
    config.from_json(json.dumps(two))
    assert [chip.chip_id for chip in config.chips] == [0, 1]
    other = c1.Corvex1ParameterGroup()
    other.param_map = {"A": c1.Corvex1Parameter()}
    other.from_json(c1.Corvex1ParameterGroup().to_json())
    assert len(other.param_map) == 25


# A value that does not fit, wherever it sits in a record, map entry or array, is refused
# under the key it was found at; the record keeps what it held.
@pytest.mark.parametrize("make, path, value, text", [
    (c1.Corvex1Synapse, ("listenCoreId",), 300, "JSON key 'listenCoreId': value 300 is out of range [0, 255]"),
    (c1.Corvex1Neuron, ("synapses", "value3"), [2, 0, 0], "JSON key 'synapses': expected a JSON object"),
    (c1.Corvex1Neuron, ("synapses", "value3", "synType"), 9, "JSON key 'synapses.synType': value 9 names no enumerator"),
    (c1.Corvex1ParameterGroup, ("paramMap", 3), ["IF_DC_P", {}], "JSON key 'paramMap': expected a JSON object"),
    (c1.Corvex1ParameterGroup, ("paramMap", 3, "value"), ["IF_DC_P", 4, 80, "P"],
     "JSON key 'paramMap': expected a JSON object"),
    (c1.Corvex1ParameterGroup, ("paramMap", 3, "value", "coarseValue"), 256,
     "JSON key 'paramMap.coarseValue': value 256 is out of range [0, 255]"),
    (c1.Corvex1ParameterGroup, ("coreId",), [], "JSON key 'coreId': expected an integer"),
    (c1.Corvex1Core, ("parameterGroup",), [], "JSON key 'parameterGroup': expected a JSON object"),
    (c1.Corvex1Core, ("neurons", "value2", "destinations", "value1", "sx"), {"a": 1},
     "JSON key 'neurons.destinations.sx': expected an integer in [0, 255]"),
])
def test_a_value_that_does_not_fit_names_its_key(make, path, value, text):
    check_load_names_key(make, path, value, text)


def test_fpga_spike_event():
    event = c1.FpgaSpikeEvent(15, 255, 3, 100)
    assert (event.core_mask, event.neuron_id, event.target_chip, event.isi) == (15, 255, 3, 100)
    assert list(state(event)) == ["coreMask", "neuronId", "targetChip", "isi"]
    with pytest.raises(TypeError):
        c1.FpgaSpikeEvent(1, 2, 3)
    with pytest.raises(TypeError):
        c1.FpgaSpikeEvent(1, 2, 3, 65536)
