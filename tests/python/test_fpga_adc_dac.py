"""The FPGA ADC and DAC modules from Python: their records as local classes, the emulated Opal Kelly
module of ostrel._emulation, and the modules' proxies driving an emulated module held by a server.

kestrum-opalkelly-test-server (node 1, an emulation build only) holds "board" (object 0), a
fixtures::OpalKellyBoard: a board on an emulated Opal Kelly module plugged into the server's process,
with the ADC on module 1 and the DAC on module 3 (eight channels of 0 to 2.5). Its methods also show
what the emulated FPGA received. tests/fixtures/OpalKellyFixtures.hpp describes it.
"""
import json
import re
import time

import pytest

import ostrel
from ostrel.tolvane.modules.adc import AdcSample
from ostrel.tolvane.modules.dac import DacLinearChannelSpec
from servers import SERVER_ID, start_server_on_any_port
from test_emulation import emulation_built

CLIENT_ID = 12


def wait_until(condition, timeout=30.0):
    """Polls a condition another process brings about; False if it never holds."""
    end = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > end:
            return False
        time.sleep(0.005)
    return True


def cast_error(value, type_text, tail=""):
    return "^" + re.escape(f"{type(value)} could not be casted to expected type (") + type_text + r"\)" + tail + "$"


# ---- local classes of the records ----------------------------------------------------------------

def test_the_records_start_at_their_defaults_and_write_their_members_as_json():
    sample, spec = AdcSample(), DacLinearChannelSpec()
    assert (sample.sample_number, sample.channel_values) == (0, [0] * 8)
    assert (spec.minimum_value, spec.maximum_value) == (0.0, 0.0)
    assert list(json.loads(sample.to_json())["value0"]) == ["sample_number", "channel_values"]
    assert json.loads(sample.to_json())["value0"]["channel_values"] == {f"value{k}": 0 for k in range(8)}
    assert list(json.loads(spec.to_json())["value0"]) == ["minimum_value", "maximum_value"]


def test_channel_values_take_eight_integers_as_a_whole_and_hand_out_copies():
    sample = AdcSample()
    sample.channel_values = (1, 2, 3, 4, 5, 6, 7, 4294967295)
    values = sample.channel_values
    assert values == [1, 2, 3, 4, 5, 6, 7, 4294967295]
    values[0] = 99
    assert sample.channel_values[0] == 1, "the list read is a copy"
    for bad in ([1] * 7, [1] * 9, [-1] + [0] * 7, [2**32] + [0] * 7, "12345678"):
        with pytest.raises(TypeError, match=cast_error(bad, r"std::(__1::)?array<unsigned int, 8>")):
            sample.channel_values = bad
    assert sample.channel_values == [1, 2, 3, 4, 5, 6, 7, 4294967295], "all eight kept"


@pytest.mark.parametrize("value", [2**32, -1, 1.0])
def test_sample_numbers_are_unsigned_32_bit_integers(value):
    sample = AdcSample()
    sample.sample_number = 4294967295
    with pytest.raises(TypeError, match=cast_error(value, "unsigned int", re.escape(", integer bounds [0,4294967295]"))):
        sample.sample_number = value
    assert sample.sample_number == 4294967295


def test_channel_spec_bounds_are_single_precision_floats():
    spec = DacLinearChannelSpec()
    spec.minimum_value = 3
    assert spec.minimum_value == 3.0 and isinstance(spec.minimum_value, float)
    spec.minimum_value = 0.1
    assert json.loads(spec.to_json())["value0"]["minimum_value"] == 0.10000000149011612
    with pytest.raises(TypeError, match=cast_error("x", "float")):
        spec.maximum_value = "x"


def test_json_round_trips_and_an_array_of_channel_values_loads_alike():
    sample = AdcSample()
    sample.sample_number = 77
    sample.channel_values = list(range(10, 18))
    copy = AdcSample()
    copy.from_json(sample.to_json())
    assert (copy.sample_number, copy.channel_values) == (77, list(range(10, 18)))
    copy.from_json(json.dumps({"value0": {"sample_number": 1, "channel_values": list(range(8))}}))
    assert copy.channel_values == list(range(8))

    spec = DacLinearChannelSpec()
    spec.minimum_value, spec.maximum_value = -1.5, 2.5
    other = DacLinearChannelSpec()
    other.from_json(spec.to_json())
    assert (other.minimum_value, other.maximum_value) == (-1.5, 2.5)


# ---- the emulated Opal Kelly module -----------------------------------------------------------------

@pytest.fixture
def emulation(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    yield ostrel._emulation
    ostrel._emulation.unplug_all()


def test_opal_kelly_modules_plug_in_fresh_and_unplug(emulation):
    first = emulation.plug_opal_kelly_module(0x151F, 0x0001, "OK-PY-1")
    second = emulation.plug_opal_kelly_module(0x151F, 0x0001, "OK-PY-2")
    assert first.bus_number() == second.bus_number() == 256
    assert first.device_address() != second.device_address()
    assert first.serial_number() == "OK-PY-1"
    assert (first.configuration_count(), first.last_bitstream()) == (0, [])
    assert first.wire_ins() == [0] * 32
    assert first.dac_codes() == [0] * 16
    assert (first.adc_running(), first.adc_divider(), first.refused_transfers()) == (False, 10000, 0)
    first.unplug()
    assert not first.is_plugged() and second.is_plugged()


@pytest.mark.parametrize(
    "call",
    [
        lambda e, m: e.plug_opal_kelly_module(0x10000, 1, "X"),
        lambda e, m: m.set_adc_inputs([0] * 7),
        lambda e, m: m.set_adc_inputs([0] * 7 + [65536]),
        lambda e, m: m.set_wire_out(0x1F, 0),
        lambda e, m: m.set_wire_out(0x40, 0),
        lambda e, m: m.set_bulk_fault(0x182, e.Fault.failure, 0, 1),
    ],
)
def test_opal_kelly_module_values_out_of_range_are_refused(emulation, call):
    module = emulation.plug_opal_kelly_module(0x151F, 0x0001, "OK-PY-R")
    with pytest.raises(ValueError):
        call(emulation, module)


# ---- proxies of the modules, on a server's emulated module -----------------------------------------

@pytest.fixture
def board(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    proc, pub, pull = start_server_on_any_port(build_dir, "kestrum-opalkelly-test-server")
    ostrel.setup_local_node(pull, pub, CLIENT_ID)
    ostrel.open_remote_node(SERVER_ID, "okserver")
    yield ostrel.okserver.board
    ostrel.close_remote_node("okserver")
    proc.terminate()
    assert proc.wait(timeout=10) == 0


def public(proxy):
    return {name for name in dir(proxy) if not name.startswith("_")}


def test_the_board_hands_out_proxies_of_its_adc_and_dac(board):
    adc, dac = board.get_adc(), board.get_dac()
    assert type(adc).__name__ == "__Remote__tolvane::modules::adc::Adc__"
    assert type(dac).__name__ == "__Remote__tolvane::modules::dac::Dac__"
    assert type(adc).__kestrum_proxy_object__ is True
    assert public(adc) == {"set_sample_rate", "get_sample_rate", "update_sample_rate", "get_samples", "start",
                           "stop", "reset", "single_shot", "dropped_packets", "get_store_reference"}
    assert public(dac) == {"set_channel_value", "set_channel_values", "get_channel_values",
                           "update_channel_values", "reset", "get_store_reference"}
    assert not hasattr(ostrel.tolvane.modules.adc, "Adc") and not hasattr(ostrel.tolvane.modules.dac, "Dac")


def test_dac_values_set_through_the_proxy_reach_the_fpga_as_codes(board):
    dac = board.get_dac()
    assert dac.get_channel_values() == [0.0] * 8
    dac.set_channel_value(2, 1.5)
    assert dac.get_channel_values()[2] == 1.5
    dac.set_channel_values([1.25, -1.0, 3.0, 0.0, 2.5, 0.625, 0.0, 1.0])
    board.start_reader_writer()
    assert board.dac_codes()[:8] == [0] * 8, "nothing is sent before the update"
    dac.update_channel_values()
    expected = [32767, 0, 65535, 0, 65535, 16383, 0, 26214]
    assert wait_until(lambda: board.dac_codes()[:8] == expected), board.dac_codes()
    dac.reset()
    assert wait_until(lambda: board.dac_resets() == 1)
    assert board.dac_codes() == [0] * 16


def test_dac_indices_and_counts_past_the_channels_are_refused(board):
    dac = board.get_dac()
    dac.set_channel_values([0.5] * 8)
    with pytest.raises(RuntimeError, match="DAC channel index 8 is past the 8 channel values"):
        dac.set_channel_value(8, 1.0)
    with pytest.raises(RuntimeError, match="9 DAC channel values are more than the 8 channels"):
        dac.set_channel_values([0.0] * 9)
    with pytest.raises(RuntimeError, match="NaN"):
        dac.set_channel_value(0, float("nan"))
    with pytest.raises(TypeError):
        dac.set_channel_value(-1, 1.0)  # refused before anything is sent
    assert dac.get_channel_values() == [0.5] * 8


def test_adc_sample_rates_through_the_proxy(board):
    adc = board.get_adc()
    assert adc.get_sample_rate() == 10000
    assert adc.set_sample_rate(50000) == 50000
    assert adc.set_sample_rate(30000) == 30003
    assert adc.get_sample_rate() == 30003
    for rate in (0, 1525, 65531, 100_000_000):
        with pytest.raises(RuntimeError, match=f"ADC sample rate {rate} Hz is outside 1526 to 65530 Hz"):
            adc.set_sample_rate(rate)
    with pytest.raises(TypeError):
        adc.set_sample_rate(-1)
    assert adc.get_sample_rate() == 30003
    assert board.adc_divider() == 10000, "no packet until update_sample_rate"


def test_adc_samples_come_back_as_local_records(board):
    adc = board.get_adc()
    inputs = [0, 1, 2, 0x7FFF, 0x8000, 40000, 65534, 65535]
    board.set_adc_inputs(inputs)
    board.start_reader_writer()
    assert adc.get_samples() == []
    adc.single_shot()
    samples = []
    assert wait_until(lambda: samples.extend(adc.get_samples()) or samples)
    assert len(samples) == 1
    assert isinstance(samples[0], AdcSample)
    assert (samples[0].sample_number, samples[0].channel_values) == (0, inputs)

    assert adc.set_sample_rate(3000) == 3000
    adc.update_sample_rate()
    adc.start()
    assert wait_until(lambda: samples.extend(adc.get_samples()) or len(samples) >= 11)
    assert wait_until(lambda: board.adc_running())
    assert board.adc_divider() == 33333
    numbers = [s.sample_number for s in samples]
    assert numbers == list(range(len(numbers))), "one after the other, none lost"
    adc.stop()
    assert wait_until(lambda: not board.adc_running())
