"""Proxies of corvex1 records held by corvex1-test-server (tests/families/corvex1/Corvex1Server.cpp)
in its own process: "core", core 2 of chip 1 whose neuron 5 listens on synapse 3 to neuron 77
of core 1 as AMPA and whose IF_DC_P bias has coarse 7, fine 200; "group", the bias group of
chip 3, core 2; "neuron", neuron 9 of chip 1, core 0; "synType", a stored GABA_A."""
import pytest

from ostrel import corvex1 as c1
from servers import mirrored, running_server

CLIENT_ID = 24


@pytest.fixture(scope="module")
def srv(build_dir):
    with running_server(build_dir, "corvex1-test-server") as server:
        with mirrored(server, CLIENT_ID, "c1srv") as srv:
            yield srv


def test_a_core_read_and_written_whole(srv):
    core = srv.core
    assert type(core).__name__ == "__Remote__corvex1::Corvex1Core__"
    assert (core.chip_id, core.core_id) == (1, 2)
    neurons = core.neurons
    assert len(neurons) == 256 and type(neurons[0]) is c1.Corvex1Neuron
    synapse = neurons[5].synapses[3]
    assert (synapse.syn_type, synapse.listen_neuron_id, synapse.listen_core_id) == (c1.Corvex1SynType.AMPA, 77, 1)
    group = core.parameter_group
    assert type(group) is c1.Corvex1ParameterGroup
    assert (group.param_map["IF_DC_P"].coarse_value, group.param_map["IF_DC_P"].fine_value) == (7, 200)

    neurons[6].neuron_id = 1000
    assert srv.core.neurons[6].neuron_id == 6, "a read value is a copy"
    with pytest.raises(TypeError):
        core.neurons = neurons[:255]
    core.neurons = neurons
    assert srv.core.neurons[6].neuron_id == 1000
    group.param_map["R2R_P"].fine_value = 1
    core.parameter_group = group
    assert core.parameter_group.get_parameter_by_name("R2R_P").fine_value == 1
    with pytest.raises(TypeError):
        core.core_id = 256
    core.core_id = 255
    assert core.core_id == 255


def test_a_bias_group_and_its_four_methods(srv):
    group = srv.group
    assert type(group).__name__ == "__Remote__corvex1::Corvex1ParameterGroup__"
    assert (group.get_chip_id(), group.get_core_id()) == (3, 2)
    bias = group.get_parameter_by_name("IF_THR_N")
    assert type(bias) is c1.Corvex1Parameter
    assert (bias.param_name, bias.coarse_value, bias.fine_value, bias.type) == ("IF_THR_N", 3, 120, "N")
    assert group.get_linear_parameter("IF_DC_P") == c1.Corvex1ParameterGroup().get_linear_parameter("IF_DC_P")
    with pytest.raises(RuntimeError, match="there is no parameter name called IF_THR"):
        group.get_parameter_by_name("IF_THR")
    biases = group.param_map
    assert list(biases) == sorted(biases) and len(biases) == 25
    group.param_map = {"IF_DC_P": c1.Corvex1Parameter("IF_DC_P", 1, 2)}
    assert list(group.param_map) == ["IF_DC_P"]
    assert group.get_parameter_by_name("IF_DC_P").fine_value == 2
    group.chip_id = 1
    assert group.get_chip_id() == 1


def test_a_neurons_synapses_written_whole(srv):
    neuron = srv.neuron
    assert type(neuron).__name__ == "__Remote__corvex1::Corvex1Neuron__"
    assert (neuron.chip_id, neuron.core_id, neuron.neuron_id) == (1, 0, 9)
    assert neuron.destinations[0].sx == 1
    synapses = neuron.synapses
    assert len(synapses) == 64
    synapses[63].syn_type = c1.Corvex1SynType.GABA_B
    synapses[63].listen_neuron_id = 300
    assert neuron.synapses[63].listen_neuron_id == 0
    with pytest.raises(TypeError):
        neuron.synapses = synapses + [c1.Corvex1Synapse()]
    neuron.synapses = synapses
    again = neuron.synapses
    assert (again[63].syn_type, again[63].listen_neuron_id) == (c1.Corvex1SynType.GABA_B, 300)
    assert {s.syn_type for s in again[:63]} == {c1.Corvex1SynType.NMDA}


def test_a_stored_synapse_type_is_one_whole_value(srv):
    stored = srv.synType
    assert stored.value == c1.Corvex1SynType.GABA_A
    stored.value = c1.Corvex1SynType.NMDA
    assert stored.value == c1.Corvex1SynType.NMDA
    with pytest.raises(TypeError):
        stored.value = 2
    assert stored.value == c1.Corvex1SynType.NMDA
