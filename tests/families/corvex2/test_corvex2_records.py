"""The corvex2 configuration classes from Python: constructors, properties and their
conversions, in-place edits down to synapses and bias maps, dict updates, JSON, the
enumerations and the SADC lookup functions."""
import gc
import json

import pytest

import ostrel
from ostrel import corvex2 as c2
from enum_values import check_refused

from event_helpers import check_load_names_key

U32_MAX = 4294967295


def state(obj):
    return json.loads(obj.to_json())["value0"]


def sorted_maps(value):
    """A JSON document with the entries of every map in name order: maps iterate in no fixed order."""
    if isinstance(value, list) and value and isinstance(value[0], dict) and set(value[0]) == {"key", "value"}:
        return sorted(({"key": e["key"], "value": sorted_maps(e["value"])} for e in value), key=lambda e: e["key"])
    if isinstance(value, list):
        return [sorted_maps(v) for v in value]
    if isinstance(value, dict):
        return {k: sorted_maps(v) for k, v in value.items()}
    return value


def test_module_holds_the_keyed_classes_and_the_parameter_type_once():
    names = {"BusId", "Dendrite", "DvsMode", "Corvex2ModuleConfigGroup", "Corvex2ModuleConfigName", "ParamGen",
             "ResetType", "ParameterType", "Corvex2DvsInterface", "Corvex2Bioamps", "Corvex2Synapse", "Corvex2Neuron",
             "Corvex2Core", "Corvex2Core_CoreSadcEnables", "Corvex2Destination", "Corvex2Parameter", "Corvex2Chip",
             "Corvex2Chip_ConfigSadcEnables", "Corvex2Configuration"}
    assert names <= set(dir(c2))
    assert {"get_sadc_description", "sadc_lookup_aer_address", "sadc_lookup_aer_address_nccf"} <= set(dir(c2))
    assert hasattr(ostrel, "Corvex2DvsFilter")
    assert c2.Corvex2Parameter().__class__._initial_type.fget is not None


def test_enumerations():
    assert c2.DvsMode.Davis240c.value == 2
    assert int(c2.BusId.sADC) == 7
    assert [e.value for e in c2.Dendrite.__members__.values()] == [0, 128, 256, 512, 1024]
    assert [e.value for e in c2.ResetType.__members__.values()] == [1, 2, 3]
    assert c2.Corvex2ModuleConfigGroup.SadcRateCalc.value == 14
    assert c2.Corvex2ModuleConfigName.UP_TO_DOWN_CYCLES.value == 3
    assert c2.ParameterType.n.value == 1
    # Constructors take any value of the width; it names no enumerator.
    assert c2.ResetType(0).value == 0
    assert c2.Dendrite(384).value == 384


def test_a_dendrite_that_names_no_enumerator_is_refused():
    # Values of single bits: one made of two of them names none.
    check_refused(c2.Corvex2Synapse(), "dendrite", c2.Dendrite, "corvex2::Dendrite", 384, c2.Dendrite.gaba)


def test_sadc_lookup_functions():
    assert c2.get_sadc_description(0) == "NCCF_EXTIN_VI group 0 PG1"
    assert c2.get_sadc_description(64) is None
    assert [c2.sadc_lookup_aer_address("SOIF_MEM", core) for core in range(5)] == [1, 2, 33, 34, U32_MAX]
    assert c2.sadc_lookup_aer_address_nccf("NCCF_CAL_REFBIAS_V", 2, c2.ParamGen.PG0) == 54
    assert c2.sadc_lookup_aer_address_nccf("NCCF_EXTIN_VI", 0, c2.ParamGen.PG2) == U32_MAX
    with pytest.raises(TypeError):
        c2.sadc_lookup_aer_address("SOIF_MEM", -1)
    with pytest.raises(TypeError):
        c2.sadc_lookup_aer_address_nccf("NCCF_EXTIN_VI", 0, 1)


def test_constructors():
    with pytest.raises(TypeError, match="No constructor defined!"):
        c2.Corvex2Core()
    config = c2.Corvex2Configuration()
    assert len(config.chips) == 1
    chip = c2.Corvex2Chip()
    assert [core.get_id() for core in chip.cores] == [0, 1, 2, 3]
    assert str(chip).endswith("paramGen1Powerdown = 0\n")
    assert str(config).startswith("<ostrel.corvex2.Corvex2Configuration object")
    p = c2.Corvex2Parameter()
    assert (p.type, p.get_initial_type(), p.get_pg_and_branch_pair(), p.is_type_switchable()) == ("\0", "P", (0, 0), False)
    assert state(p) == {"type": 0, "coarseValue": 0, "fineValue": 0, "_address": 0, "_cookie": 0, "_initialType": 0,
                        "_switchableType": False}
    p._address = (2 << 19) | (5 << 12)
    assert p.get_pg_and_branch_pair() == (2, 5)
    p._address = 4294967295
    assert p.get_pg_and_branch_pair() == (3, 127)


@pytest.mark.parametrize("record, member, value, text", [
    (c2.Corvex2Chip, "enable_pg0_reference_monitor", "yes",
     "<class 'str'> could not be casted to expected type (bool), integer bounds [0,1]"),
    (c2.Corvex2Synapse, "tag", 1.0,
     "<class 'float'> could not be casted to expected type (unsigned int), integer bounds [0,4294967295]"),
    (c2.Corvex2Destination, "tag", -1,
     "<class 'int'> could not be casted to expected type (unsigned int), integer bounds [0,4294967295]"),
    (c2.Corvex2Parameter, "type", 78, "<class 'int'> could not be casted to expected type (char), integer bounds [-128,127]"),
    (c2.Corvex2Parameter, "_initial_type", 1, "<class 'int'> could not be casted to expected type (corvex2::ParameterType)"),
    (c2.Corvex2Parameter, "_cookie", -1,
     "<class 'int'> could not be casted to expected type (long unsigned int), integer bounds [0,18446744073709551615]"),
    (c2.Corvex2DvsInterface, "dvs_mode", 2, "<class 'int'> could not be casted to expected type (corvex2::DvsMode)"),
    (c2.Corvex2Chip, "dvs_if", 3, "<class 'int'> could not be casted to expected type (corvex2::Corvex2DvsInterface)"),
    (c2.Corvex2Chip, "sadc_enables", [], "<class 'list'> could not be casted to expected type "
                                         "(corvex2::Corvex2Chip_ConfigSadcEnables)"),
])
def test_refused_values_name_the_type_and_its_bounds(record, member, value, text):
    obj = record()
    before = obj.to_json()
    with pytest.raises(TypeError) as error:
        setattr(obj, member, value)
    assert str(error.value) == text
    assert obj.to_json() == before


def test_core_members_bounds_and_char_rules():
    core = c2.Corvex2Chip().cores[0]
    with pytest.raises(TypeError, match=r"\(unsigned char\), integer bounds \[0,255\]$"):
        core.monitored_neuron = 256
    p = core.parameters["SOIF_GAIN_N"]
    p.type = "P"
    assert p.type == "P" and state(p)["type"] == 80
    p.type = b"N"
    assert p.type == "N"
    for bad in ("", "NP", None):
        with pytest.raises((ValueError, TypeError)):
            p.type = bad
    assert p.type == "N"
    p._cookie = 18446744073709551615
    assert p._cookie == 18446744073709551615
    p._initial_type = c2.ParameterType.n
    assert (p.get_initial_type(), p.type) == ("N", "N")


def test_bool_members_take_truth_values():
    synapse = c2.Corvex2Synapse()
    for value, stored in ((2, True), (1.5, True), (0, False), (None, False)):
        synapse.stp = value
        assert synapse.stp is stored
    synapse.weight = [1, 0, 0, 0]
    assert synapse.weight == [True, False, False, False]
    weight = synapse.weight
    weight[1] = True
    assert synapse.weight == [True, False, False, False]


def test_in_place_edits_reach_the_configuration():
    config = c2.Corvex2Configuration()
    config.chips[0].cores[1].neurons[5].synapses[3].stp = True
    config.chips[0].cores[1].neurons[5].destinations[2].x_hop = -3
    config.chips[0].global_parameters["R2R_BUFFER_AMPB"].coarse_value = 4
    config.chips[0].cores[2].parameters["SOIF_LEAK_N"].fine_value = 17
    config.chips[0].sadc_group_parameters23[2]["NCCF_HYS_P"].fine_value = 9
    config.chips[0].bioamps.channel_parameters[7]["BF3VQ"].coarse_value = 2
    config.chips[0].dvs_if.pixel_destinations[4095].tag = 2047
    config.chips[0].dvs_if.copy_hop.x = -1
    chip = state(config)["chips"][0]
    neuron = chip["cores"]["value1"]["neurons"]["value5"]
    assert neuron["synapses"]["value3"]["stp"] is True
    assert neuron["destinations"]["value2"]["xHop"] == -3
    entry = {e["key"]: e["value"] for e in chip["globalParameters"]}
    assert entry["R2R_BUFFER_AMPB"]["coarseValue"] == 4
    assert {e["key"]: e["value"] for e in chip["cores"]["value2"]["parameters"]}["SOIF_LEAK_N"]["fineValue"] == 17
    assert {e["key"]: e["value"] for e in chip["sadcGroupParameters23"]["value2"]}["NCCF_HYS_P"]["fineValue"] == 9
    assert {e["key"]: e["value"] for e in chip["bioamps"]["channelParameters"]["value7"]}["BF3VQ"]["coarseValue"] == 2
    assert chip["dvsIf"]["pixelDestinations"]["value4095"]["tag"] == 2047
    assert chip["dvsIf"]["copyHop"] == {"x": -1, "y": 0}
    # The edited configuration validates only where it should: all of these are in range.
    assert config.chips[0].cores[1].neurons[5].destinations[2].x_hop == -3


def test_views_share_storage_and_keep_their_owner_alive():
    core = c2.Corvex2Chip().cores[3]
    first, second = core.parameters, core.parameters
    assert first is not second and first.keys() == second.keys()
    first["SOIF_GAIN_N"].coarse_value = 5
    assert second["SOIF_GAIN_N"].coarse_value == 5
    neuron = c2.Corvex2Neuron()
    synapse = neuron.synapses[0]
    del neuron
    gc.collect()
    synapse.tag = 9
    assert synapse.tag == 9


def test_containers_read_are_copies_and_written_whole():
    chip = c2.Corvex2Chip()
    core = chip.cores[0]
    params = core.parameters
    params["EXTRA_N"] = c2.Corvex2Parameter()
    assert "EXTRA_N" not in core.parameters
    core.parameters = params
    assert "EXTRA_N" in core.parameters and len(core.parameters) == 53
    core.parameters = {}
    assert core.parameters == {}
    with pytest.raises(TypeError) as error:
        core.parameters = {"R2R_BUFFER_AMPB": 5}
    assert "could not be casted to expected type (std::unordered_map<std::__cxx11::basic_string<char>" in str(error.value)
    assert core.parameters == {}
    with pytest.raises(TypeError, match="unordered_map"):
        core.parameters = []

    neuron = c2.Corvex2Neuron()
    neuron.latch_ho_active = True
    item = core.neurons[10]
    core.neurons = [neuron] * 256
    assert item.latch_ho_active is True
    for count in (255, 257):
        with pytest.raises(TypeError, match=r"std::array<corvex2::Corvex2Neuron, 256>"):
            core.neurons = [neuron] * count
    synapses = c2.Corvex2Neuron().synapses
    for bad in (synapses[:63], synapses + [c2.Corvex2Synapse()], synapses[:63] + [1]):
        with pytest.raises(TypeError, match=r"std::array<corvex2::Corvex2Synapse, 64>"):
            neuron.synapses = bad
    with pytest.raises(TypeError, match=r"std::array<corvex2::Corvex2Core, 4>"):
        chip.cores = [chip.cores[0]]
    chip.cores = [chip.cores[3]] * 4
    assert [c.get_id() for c in chip.cores] == [3, 3, 3, 3]


def test_chip_list_is_written_whole_and_old_views_raise():
    config = c2.Corvex2Configuration()
    chips = config.chips
    chips.append(c2.Corvex2Chip())
    assert len(config.chips) == 1
    config.chips = chips
    assert len(config.chips) == 2
    view = config.chips[1].cores[2].neurons[3]
    config.chips = []
    with pytest.raises(IndexError, match=r"Corvex2Configuration.chips\[1\] no longer exists"):
        view.latch_so_dc = True
    assert state(config) == {"chips": []}
    # A bias of a replaced map is gone too.
    chip = c2.Corvex2Chip()
    bias = chip.global_parameters["R2R_BUFFER_CCB"]
    chip.global_parameters = {}
    with pytest.raises(KeyError, match="no longer exists"):
        bias.fine_value = 1


def test_dict_updates_are_all_or_nothing(capsys):
    chip = c2.Corvex2Chip()
    chip.dvs_if = {"dropEvents": True, "unknown": 1}
    assert chip.dvs_if.drop_events is True and chip.dvs_if.on_events is False
    chip.dvs_if = {"poolingShift": {"y": 3}}
    assert (chip.dvs_if.pooling_shift.x, chip.dvs_if.pooling_shift.y) == (0, 3)
    chip.dvs_if.copy_hop = {"x": -1}
    assert (chip.dvs_if.copy_hop.x, chip.dvs_if.copy_hop.y) == (-1, 0)
    with pytest.raises(ValueError):
        chip.dvs_if.copy_hop = {"x": 0, "y": "far"}
    assert (chip.dvs_if.copy_hop.x, chip.dvs_if.copy_hop.y) == (-1, 0)
    capsys.readouterr()

    sadc = chip.cores[0].sadc_enables
    sadc.soif_mem = False
    chip.cores[0].sadc_enables = {"soif_mem": True}
    assert chip.cores[0].sadc_enables.soif_mem is False
    chip.cores[0].sadc_enables = {"SoifMem": True}
    assert chip.cores[0].sadc_enables.soif_mem is True
    sadc.soif_mem = False
    with pytest.raises(ValueError):
        chip.cores[0].sadc_enables = {"SoifMem": True, "SoadDpi": "not a flag"}
    assert chip.cores[0].sadc_enables.soif_mem is False
    printed = capsys.readouterr().out
    assert printed == ("Failed reading dictionary member ' SoadDpi ' Value could not be casted to the expected type "
                       "( bool )  nor to a sub-dictionary.\n")
    # A dict for a member without members is refused whole.
    for record, member in ((c2.Corvex2Synapse(), "stp"), (c2.Corvex2Synapse(), "weight"),
                           (c2.Corvex2Neuron(), "synapses")):
        with pytest.raises(TypeError):
            setattr(record, member, {"x": 1})


# A value that does not fit, wherever it sits in a record, map entry or array, is refused
# under the key it was found at; the record keeps what it held.
@pytest.mark.parametrize("make, path, value, text", [
    (c2.Corvex2Neuron, ("synapses", "value5"), [], "JSON key 'synapses': expected a JSON object"),
    (c2.Corvex2Neuron, ("synapses", "value5", "tag"), 2**32, "JSON key 'synapses.tag': value 4294967296 is out of range"),
    (c2.Corvex2Bioamps, ("commonParameters", 0), ["BAMPB", {}], "JSON key 'commonParameters': expected a JSON object"),
    (c2.Corvex2Bioamps, ("commonParameters", 0, "value"), [80, 0, 0],
     "JSON key 'commonParameters': expected a JSON object"),
    (c2.Corvex2Bioamps, ("channelParameters", "value0", 1, "value", "fineValue"), 2**32,
     "JSON key 'channelParameters.fineValue': value 4294967296 is out of range [0, 4294967295]"),
    (c2.Corvex2Bioamps, ("route", "value1"), [[True], 0, 0, 0], "JSON key 'route': expected a JSON object"),
    (c2.Corvex2DvsInterface, ("poolingShift",), [0, 0], "JSON key 'poolingShift': expected a JSON object"),
    (c2.Corvex2DvsInterface, ("pixelDestinations", "value1"), [], "JSON key 'pixelDestinations': expected a JSON object"),
])
def test_a_value_that_does_not_fit_names_its_key(make, path, value, text):
    check_load_names_key(make, path, value, text)


def test_json_documents():
    synapse = c2.Corvex2Synapse()
    assert json.loads(synapse.to_json()) == {"value0": {
        "dendrite": 0, "stp": False, "weight": {"value0": False, "value1": False, "value2": False, "value3": False},
        "preciseDelay": False, "mismatchedDelay": False, "tag": 0}}
    synapse.from_json('{"other": {"tag": 7, "weight": [true, false, false, true], "stp": true, "dendrite": 1024,'
                      ' "mismatchedDelay": false, "preciseDelay": true}}')
    assert (synapse.tag, synapse.weight, synapse.dendrite) == (7, [True, False, False, True], c2.Dendrite.ampa)
    with pytest.raises(RuntimeError):
        synapse.from_json('{"value0": {"dendrite": 0}}')
    before = synapse.to_json()
    with pytest.raises(RuntimeError):
        synapse.from_json('{"value0": {"dendrite": 384, "stp": true, "weight": [1,0,0,0], "preciseDelay": false,'
                          ' "mismatchedDelay": false, "tag": 1}}')
    assert synapse.to_json() == before

    chip = c2.Corvex2Chip()
    doc = state(chip)
    assert list(doc) == ["cores", "globalParameters", "sharedParameters01", "sharedParameters23",
                         "sadcGroupParameters01", "sadcGroupParameters23", "sadcEnables", "dvsIf", "bioamps",
                         "enablePg0ReferenceMonitor", "enablePg1ReferenceMonitor", "paramGen0Powerdown",
                         "paramGen1Powerdown"]
    assert sorted(e["key"] for e in doc["globalParameters"]) == ["R2R_BUFFER_AMPB", "R2R_BUFFER_CCB"]
    assert list(doc["sadcGroupParameters01"]) == ["value0", "value1", "value2"]
    assert doc["dvsIf"]["filter"] == []
    chip.cores[1].monitored_neuron = 65
    other = c2.Corvex2Chip()
    other.from_json(chip.to_json())
    assert sorted_maps(state(other)) == sorted_maps(state(chip))
    assert "monitoredNeuron = 65\n" in str(other.cores[1])

    core = c2.Corvex2Chip().cores[2]
    text = json.loads(core.to_json())
    text["value0"]["monitoredNeuron"] = 300
    with pytest.raises(RuntimeError):
        core.from_json(json.dumps(text))
    text["value0"]["monitoredNeuron"] = 44
    text["value0"]["parameters"] = text["value0"]["parameters"][:1] * 2
    core.from_json(json.dumps(text))
    assert core.monitored_neuron == 44 and len(core.parameters) == 1

    config = c2.Corvex2Configuration()
    config.chips = []
    assert json.loads(config.to_json()) == {"value0": {"chips": []}}


def test_attributes_of_no_member_stay_on_the_python_object():
    chip = c2.Corvex2Chip()
    chip.note = "mine"
    assert chip.note == "mine" and "note" not in chip.to_json()
