"""Proxies of corvex2 records held by corvex2-test-server (tests/families/corvex2/Corvex2Server.cpp)
in its own process: "chip" (object 0), a chip whose DVS interface has the filter {(5,0), (3,1)} and
mode Davis240c, whose core 1 has SOIF_GAIN_N at coarse value 4 and core 2 neuron 7 synapse 3 tag 99;
"mode" (object 1), a stored DvsMode of Davis346."""
import pytest

import ostrel
from ostrel import corvex2 as c2
from servers import mirrored, running_server

CLIENT_ID = 23
Pixel = ostrel.Vec2_unsigned_int


@pytest.fixture
def srv(build_dir):
    with running_server(build_dir, "corvex2-test-server") as server:
        with mirrored(server, CLIENT_ID, "c2srv") as srv:
            yield srv


def test_a_chip_read_and_written_through_its_proxy(srv):
    chip = srv.chip
    assert type(chip).__name__ == "__Remote__corvex2::Corvex2Chip__"
    cores = chip.cores
    assert [type(core).__name__ for core in cores] == ["Corvex2Core"] * 4
    assert [core.get_id() for core in cores] == [0, 1, 2, 3]
    assert cores[1].parameters["SOIF_GAIN_N"].coarse_value == 4
    assert cores[2].neurons[7].synapses[3].tag == 99

    dvs = chip.dvs_if
    assert type(dvs.filter) is ostrel.Corvex2DvsFilter
    assert str(dvs.filter) == "{(5,0), (3,1)}"
    assert dvs.dvs_mode == c2.DvsMode.Davis240c
    dvs.filter.add(Pixel(1, 2))
    dvs.on_events = True
    chip.dvs_if = dvs
    again = chip.dvs_if
    assert (str(again.filter), again.on_events) == ("{(5,0), (3,1), (1,2)}", True)

    biases = chip.global_parameters
    biases["R2R_BUFFER_AMPB"].fine_value = 200
    chip.global_parameters = biases
    assert chip.global_parameters["R2R_BUFFER_AMPB"].fine_value == 200
    groups = chip.sadc_group_parameters23
    assert [len(group) for group in groups] == [5, 5, 5]

    cores[0].monitored_neuron = 5
    chip.cores = cores
    assert chip.cores[0].monitored_neuron == 5
    assert chip.param_gen1_powerdown is False
    chip.param_gen1_powerdown = True
    assert chip.param_gen1_powerdown is True
    assert str(chip).endswith("paramGen1Powerdown = 1\n")


def test_nested_records_and_enumerations_keep_their_class_names(srv):
    assert type(srv.chip.sadc_enables).__name__ == "Corvex2Chip_ConfigSadcEnables"
    assert type(srv.chip.cores[0].sadc_enables).__name__ == "Corvex2Core_CoreSadcEnables"
    assert type(srv.chip.dvs_if.dvs_mode).__name__ == "DvsMode"
    mode = srv.mode
    assert type(mode).__name__ == "__Remote__corvex2::DvsMode__"
    assert mode.value == c2.DvsMode.Davis346
    mode.value = c2.DvsMode.Ocel128
    assert mode.value == c2.DvsMode.Ocel128
    with pytest.raises(TypeError):
        mode.value = 2
    assert mode.value == c2.DvsMode.Ocel128
