"""Proxies of the monitor modules and the I2C peripheral drivers, driving an emulated board's chips.

kestrum-peripheral-test-server (node 1) holds "board" (object 0), a fixtures::PeripheralBoard: an emulated
FX3 board plugged into the server's process, its link running, and the drivers of the INA226 monitors
(0x40, 0x41, 0x44), the DAC7678 (0x48), the ADS1119 (0x4E) and the cluster (3) and ATIS (4) modules, each
handed out by reference as a child proxy. The emulated board itself is a child proxy too: the client scripts
the chips' registers through it and waits on it for the packets its FPGA modules handle.
tests/fixtures/PeripheralFixtures.hpp describes it.
"""
import pytest

import ostrel
from ostrel.tolvane.adc import ads1119
from ostrel.tolvane.dac import dac7678
from ostrel.tolvane.modules import events
from ostrel.tolvane.monitor import ina226
from servers import SERVER_ID, mirrored, running_server

CLIENT_ID = 12
WAIT_MS = 20000
ADC, DAC, MONITOR = 0x4E, 0x48, 0x40

METHODS = {
    "__Remote__tolvane::adc::ads1119::Ads1119__": [
        "reset", "start_conversion", "power_down", "configure", "set_channel_configuration", "issue_read_register",
        "issue_read_data", "read", "get_cur_config", "dropped_replies"],
    "__Remote__tolvane::dac::dac7678::Dac7678__": [
        "reset", "write_register", "issue_read_register", "write_channel", "write_all_channels", "update_channel",
        "update_all_channels", "write_single_channel_and_update", "write_all_channels_and_update",
        "write_single_channel_and_update_all", "set_internal_reference_enable", "read", "dropped_replies"],
    "__Remote__tolvane::monitor::ina226::Ina226__": [
        "reset", "power_down", "power_up", "configure", "calibrate", "calibrate_for_maximum_accuracy",
        "write_register", "issue_read_register", "issue_read_shunt_voltage", "issue_read_bus_voltage",
        "issue_read_current", "issue_read_power", "read", "get_current_measurement_accuracy",
        "get_power_measurement_accuracy", "dropped_replies"],
    "__Remote__tolvane::modules::cluster::Cluster__": ["start", "send_event", "send_config", "read", "dropped_packets"],
    "__Remote__tolvane::modules::atismodule::AtisModule__": ["send_config", "read", "dropped_packets"],
}


@pytest.fixture
def server(build_dir):
    with running_server(build_dir, "kestrum-peripheral-test-server") as server:
        yield server


@pytest.fixture
def board(server):
    with mirrored(server, CLIENT_ID, "periph") as periph:
        yield periph.board


class I2cTraffic:
    """The packets the emulated I2C master handles from here on."""

    def __init__(self, emulated):
        self.emulated = emulated
        assert emulated.await_i2c_packets(1, WAIT_MS), "the master's route packet"
        self.seen = emulated.i2c_packets_handled()

    def wait(self, more):
        self.seen += more
        assert self.emulated.await_i2c_packets(self.seen, WAIT_MS)
        assert self.emulated.i2c_packets_handled() == self.seen


def exactly(value):
    """The value up to the last bit or two of a double."""
    return pytest.approx(value, rel=1e-15, abs=0)


def record(cls, **members):
    value = cls()
    for name, member in members.items():
        setattr(value, name, member)
    return value


def test_the_drivers_and_modules_are_child_proxies_with_their_method_tables(board, server):
    children = [board.get_adc(), board.get_dac(), board.get_monitor(0), board.get_cluster(), board.get_atis_module()]
    for proxy in children:
        cls = type(proxy)
        assert [name for name in vars(cls) if not name.startswith("_")] == METHODS[cls.__name__] + [
            "get_store_reference"]
        assert cls.__kestrum_proxy_object__ is True and not cls.__doc__
        # One class per process, made in the first mirror that needed it: this one, unless a
        # mirror of a board with the same peripheral came first.
        assert cls.__module__.startswith("ostrel.")
        if cls.__module__ == "ostrel.periph":
            assert getattr(ostrel.periph, cls.__name__) is cls
        with pytest.raises(TypeError):
            cls()
        ref = proxy.get_store_reference()
        assert (ref.store_id, ref.obj_id) == (SERVER_ID, 0), "they travel through the board's element"
    for proxy in children[:3]:
        assert proxy.read() == [], "nothing was asked for"
    assert children[3].read() == [] and children[4].read() == []

    # The current configuration is one more hop of the ADS1119's path: handing it out sends nothing.
    server[0].terminate()
    assert server[0].wait(timeout=10) == 0
    config = children[0].get_cur_config()
    assert type(config).__name__ == "__Remote__tolvane::adc::ads1119::Configuration__"
    assert [p for p, v in vars(type(config)).items() if isinstance(v, property)] == [
        "external_reference", "continuous_conversion", "data_rate", "gain4", "input_mux_sel"]


def test_the_ina226_proxy_calibrates_and_measures_the_emulated_chip(board):
    emulated = board.get_emulated_board()
    traffic = I2cTraffic(emulated)
    monitor = board.get_monitor(0)
    assert monitor.get_current_measurement_accuracy() == 0.0 == monitor.get_power_measurement_accuracy()

    monitor.calibrate(1.0, 0.1)
    traffic.wait(1)
    assert emulated.ina226_register(MONITOR, 5) == 1678
    assert monitor.get_current_measurement_accuracy() == exactly(3.0512514898688917e-05)
    assert monitor.get_power_measurement_accuracy() == exactly(0.0007628128724672229)

    assert monitor.calibrate_for_maximum_accuracy(0.1) == exactly(0.051201562547685174)
    assert monitor.get_current_measurement_accuracy() == exactly(1.5625476851710563e-06)
    assert monitor.get_power_measurement_accuracy() == exactly(3.9063692129276406e-05)
    traffic.wait(1)
    assert emulated.ina226_register(MONITOR, 5) == 0x7FFF

    monitor.calibrate(0.001, 0.001)  # a calibration past the register: reported on the server, not written
    assert monitor.get_current_measurement_accuracy() == 0.001 / 32768
    with pytest.raises(RuntimeError, match="shunt resistance must be a positive number"):
        monitor.calibrate(1.0, 0.0)
    with pytest.raises(TypeError):
        monitor.calibrate("1", 0.1)

    monitor.configure(record(ina226.Configuration, operating_mode=7, v_shunt_conversion_time=0,
                             v_bus_conversion_time=0, averaging_mode=1))
    traffic.wait(1)  # the configuration alone: the calibrations refused or not written sent nothing
    assert emulated.ina226_register(MONITOR, 0) == 0x4207

    emulated.set_ina226_register(MONITOR, 2, 0x1234)
    emulated.set_ina226_register(MONITOR, 1, 0xFFFF)
    monitor.issue_read_bus_voltage()
    monitor.issue_read_shunt_voltage()
    monitor.issue_read_register(0xFE)
    assert board.await_replies(MONITOR, 3)
    bus, shunt, manufacturer = monitor.read()
    assert type(bus) is ina226.BusVoltageValue and bus.value == 5.825
    assert type(shunt) is ina226.ShuntVoltageValue and shunt.value == -2.5e-6
    assert type(manufacturer) is ina226.RegisterValue and (manufacturer.address, manufacturer.value) == (0xFE, 0x5449)
    assert monitor.read() == []


def test_the_dac7678_proxy_sets_the_emulated_chips_channels(board):
    emulated = board.get_emulated_board()
    traffic = I2cTraffic(emulated)
    dac = board.get_dac()
    dac.write_channel(2, 0x800)
    dac.set_internal_reference_enable(True)
    dac.write_single_channel_and_update(3, 0xFFF)
    traffic.wait(3)
    assert emulated.dac7678_register(DAC, 0x02) == 0x8000, "channel 2's input register"
    assert emulated.dac7678_register(DAC, 0x12) == 0, "not yet in its DAC register"
    assert emulated.dac7678_register(DAC, 0x13) == 0xFFF0
    assert emulated.dac7678_register(DAC, 0x80) == 0x0010

    for call, args, text in [(dac.write_channel, (0, 4096), "A DAC7678 code is 0 to 4095, not 4096"),
                             (dac.write_channel, (8, 1), "The DAC7678 has channels 0 to 7, not 8"),
                             (dac.update_channel, (15,), "The DAC7678 has channels 0 to 7, not 15"),
                             (dac.write_all_channels_and_update, (5000,), "A DAC7678 code is 0 to 4095, not 5000")]:
        with pytest.raises(RuntimeError) as error:
            call(*args)
        assert str(error.value) == text
    with pytest.raises(TypeError):
        dac.write_channel(-1, 0)

    dac.issue_read_register(0x13)
    dac.issue_read_register(0x02)
    assert board.await_replies(DAC, 2)
    values = dac.read()
    assert [type(v) for v in values] == [dac7678.RegisterValue] * 2
    assert [(v.address, v.value) for v in values] == [(0x13, 0xFFF0), (0x02, 0x8000)]
    traffic.wait(2)  # the two reads alone: the refused calls sent nothing


def test_the_ads1119_proxy_converts_and_its_current_configuration_is_a_proxy(board):
    emulated = board.get_emulated_board()
    traffic = I2cTraffic(emulated)
    adc = board.get_adc()
    adc.configure(record(ads1119.Configuration, continuous_conversion=True, data_rate=2, input_mux_sel=3))
    traffic.wait(1)
    assert emulated.ads1119_register(ADC, 0) == 0x6A

    config = adc.get_cur_config()
    assert (config.continuous_conversion, config.data_rate, config.input_mux_sel) == (True, 2, 3)
    config.gain4 = True  # the driver's record only, until the chip is next configured from it
    assert config.gain4 is True
    assert emulated.ads1119_register(ADC, 0) == 0x6A

    adc.set_channel_configuration(record(ads1119.ChannelPair, p=2, single_ended=True))
    traffic.wait(1)
    assert config.input_mux_sel == 5
    assert emulated.ads1119_register(ADC, 0) == 0xBA, "code 5, gain 4, data rate 2, continuous"

    adc.set_channel_configuration(record(ads1119.ChannelPair, p=1, n=3))  # no such pair: nothing is sent
    assert config.input_mux_sel == 5
    emulated.set_ads1119_sample(ADC, 5, 0x1234)
    adc.start_conversion()
    adc.issue_read_register(1)
    adc.issue_read_data()
    assert board.await_replies(ADC, 2)
    status, sample = adc.read()
    assert type(status) is ads1119.RegisterValue and (status.address, status.value) == (1, 0x80)
    assert type(sample) is ads1119.Sample and sample.value == 0x1234
    assert (sample.address.p, sample.address.single_ended) == (2, True)
    traffic.wait(5)  # start, the register read's write and read, the data read's write and read

    with pytest.raises(TypeError):
        adc.configure(config)  # a proxy is no record
    with pytest.raises(RuntimeError, match="registers 0 .* and 1"):
        adc.issue_read_register(2)
    adc.reset()
    traffic.wait(1)
    assert (config.input_mux_sel, config.gain4) == (0, False)
    assert emulated.ads1119_register(ADC, 0) == 0


def test_the_monitor_module_proxies_drive_and_read_the_emulated_modules(board):
    emulated = board.get_emulated_board()
    cluster, atis = board.get_cluster(), board.get_atis_module()
    cluster.start(0x10002, 0, 0, 0, 0, 0)
    cluster.send_event(0x11223344, 0x55667788)
    atis.send_config(7, 9)
    assert emulated.await_monitor_received(3, 3, WAIT_MS), "route, start, event"
    assert emulated.await_monitor_received(4, 2, WAIT_MS), "route, configuration"
    assert emulated.monitor_route_values(3) == [64] and emulated.monitor_route_values(4) == [64, 257]
    assert emulated.monitor_register_pairs(3) == [0, 2, 1, 1] + [v for k in range(2, 12) for v in (k, 0)]
    assert emulated.monitor_raw_words(3) == [0x11223344, 0x55667788]
    assert emulated.monitor_register_pairs(4) == [7, 9]
    with pytest.raises(TypeError):
        atis.send_config(1.5, 2)

    emulated.emit_cluster_words([0x0000006408507C03, 0xFFFFFFFFFFFFFFFF])
    emulated.emit_atis_words([0x000FFFFF, 0x00000C03])
    assert board.await_monitor_packets(3, 1) and board.await_monitor_packets(4, 1)
    first, second = cluster.read()
    assert type(first) is events.ClusterEvent
    assert [(e.cluster_id, e.x, e.y, e.timestamp) for e in (first, second)] == [(1, 3, 31, 100),
                                                                                 (31, 1023, 1023, 0xFFFFFFFF)]
    assert [(e.polarity, e.x, e.y) for e in atis.read()] == [(1, 1023, 1022), (1, 0x201, 2)]
    assert cluster.read() == [] and atis.read() == [], "a second read brings only what came since"
    assert cluster.dropped_packets() == 0 and atis.dropped_packets() == 0, "what the inboxes let go, for a client"


def test_records_held_as_store_elements_are_reached_through_their_proxies(board):
    server = ostrel.periph
    event = server.cluster_event
    assert type(event).__name__ == "__Remote__tolvane::modules::events::ClusterEvent__"
    assert (event.cluster_id, event.x, event.y, event.timestamp) == (1, 2, 3, 4)
    local = record(events.ClusterEvent, cluster_id=1, x=2, y=3, timestamp=4)
    assert event == local and not event != local, "the remote record's equality"
    local.timestamp = 5
    assert event != local
    with pytest.raises(TypeError):
        event == server.cluster_event  # a proxy is no record
    with pytest.raises(TypeError):
        hash(event)
    event.timestamp = 5  # a write awaits no answer; the read after it is served after it
    assert event.timestamp == 5 and event == local
    with pytest.raises(TypeError):
        event.cluster_id = 256

    pair, config = server.channel_pair, server.monitor_config
    assert [p for p, v in vars(type(pair)).items() if isinstance(v, property)] == [
        "p", "n", "single_ended", "both_to_half_vdd"]
    pair.single_ended = True
    assert (pair.p, pair.n, pair.single_ended, pair.both_to_half_vdd) == (0, 1, True, False)
    assert (config.operating_mode, config.v_shunt_conversion_time, config.v_bus_conversion_time,
            config.averaging_mode) == (7, 4, 4, 0)

    # A variant held whole: its proxy names the element and has nothing else.
    output = server.adc_output
    name = type(output).__name__  # the compiler's text of the variant type
    assert name.startswith("__Remote__std::")
    assert name.endswith("variant<tolvane::adc::ads1119::RegisterValue, tolvane::adc::ads1119::Sample>__")
    assert [n for n in vars(type(output)) if not n.startswith("_")] == ["get_store_reference"]
    assert output.get_store_reference().obj_id == 3
