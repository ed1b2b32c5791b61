"""The fennic dev kit end to end, the way users run it: a device server (fennic_kit_server.py,
ostrel.OstrelNode) with emulated kits plugged in, in its own process and again inside this one,
and this process as its client, which finds the kit, opens it, configures the chip, measures the
rails, receives the chip's events, reaches the monitor modules and closes the kit, all through
the kit's proxy and the proxies it leads to."""
import importlib.util
import json
import os
import pathlib
import time

import pytest

import ostrel
from ostrel import fennic
from ostrel.fennic import configuration as cfg
from ostrel.fennic import event as ev
from servers import (SERVER_ID, CallingClient, Pending, ScriptServer, check_reads_after_late_replies, free_port,
                     gather_until, mirrored_servers, wait_until)
from test_emulation import emulation_built
from event_helpers import make

CLIENT_ID = 9
SERVER_SCRIPT = pathlib.Path(__file__).with_name("fennic_kit_server.py")
_spec = importlib.util.spec_from_file_location("fennic_kit_server", SERVER_SCRIPT)
kit_script = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(kit_script)

KIT_CLASS = "__Remote__fennicDevKit::FennicDevKit__"
KIT_METHODS = {"get_model", "get_model_sink_node", "get_model_source_node", "get_reader_writer",
               "start_reader_writer", "stop_reader_writer", "read_write", "measure_ram_voltage",
               "measure_ram_current", "measure_ram_power", "measure_logic_voltage", "measure_logic_current",
               "measure_logic_power", "measure_io_voltage", "measure_io_current", "measure_io_power",
               "read_measurements", "get_io_module", "get_cluster", "get_atis_module", "dropped_packets",
               "get_store_reference"}
MODULE_METHODS = {"read", "write", "write_config", "assert_reset", "pulse_readout_clk", "reset_registers",
                  "deassert_reset", "dropped_packets", "short_words", "refused_words", "unread_packets",
                  "dropped_words", "unread_words", "get_store_reference"}
CHILDREN = {
    "get_model": ("__Remote__fennic::FennicModel__",
                  {"read", "write", "apply_configuration", "get_source_node", "get_sink_node"}),
    "get_model_source_node": ("__Remote__BasicSourceNode_fennic_event_output_event__", {"write", "add_destination"}),
    "get_io_module": ("__Remote__fennicDevKit::TolvaneModule__", MODULE_METHODS - {"get_store_reference"}),
    "get_reader_writer": ("__Remote__tolvane::TolvaneReaderWriter__", None),
    "get_cluster": ("__Remote__tolvane::modules::cluster::Cluster__", None),
    "get_atis_module": ("__Remote__tolvane::modules::atismodule::AtisModule__", None),
}
# The driver's current step: a 2 mOhm shunt at the finest calibration.
CURRENT_STEP = 0.00512 / (32767 * 0.002)


class LocalServer:
    """The kit server's node and emulated kits inside this process, answering as the script does."""

    def __init__(self, *serials):
        self.stream = "tcp://127.0.0.1:%d" % free_port()
        self.boards = {serial: kit_script.plug(serial) for serial in serials}
        self.node, self.graph, _, self.stream = kit_script.start_node("tcp://127.0.0.1:*", "tcp://127.0.0.1:*",
                                                                      SERVER_ID, self.stream)
        self.pub, self.pull, self.pid = self.node.sender_endpoint(), self.node.receiver_endpoint(), os.getpid()

    def ask(self, command, serial, *arguments):
        return kit_script.answer(self.boards[serial], command, list(arguments))

    def close(self):
        self.graph.stop()
        del self.node
        ostrel._emulation.unplug_all()


class RemoteServer(ScriptServer):
    def __init__(self, *serials):
        super().__init__(SERVER_SCRIPT, "fennic kit server", serials, timeout=30)
        self.pid = self.proc.pid


@pytest.fixture(params=["remote", "local"])
def kit_server(request, build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    yield from mirrored_servers(lambda *serials: (RemoteServer if request.param == "remote" else LocalServer)(*serials), "fkits", CLIENT_ID)


def opened(kits, name="kit"):
    """Opens the one fennic dev kit the server offers; its proxy, once the store has reported it."""
    (info,) = [i for i in kits.DeviceController.get_unopened_devices() if i.device_type_name == "FennicDevKit"]
    kits.DeviceController.open_device(info, name)
    return getattr(kits, name)


def public(proxy):
    return {n for n in dir(proxy) if not n.startswith("_")}


def until(read, done, timeout=20):
    """Gathers what read() returns until done(gathered) holds or the time is up."""
    return gather_until(read, done, timeout)


def spike_word(layer, feature, y, x, timestamp):
    """A spike the chip sends, of layers 0 to 7."""
    return layer << 24 | feature << 14 | y << 7 | x | timestamp << 32


def dvs_word(p, y, x, timestamp):
    """A DVS event of the sensor's first layer."""
    return 1 << 27 | 1 << 24 | p << 14 | y << 7 | x | timestamp << 32


def test_the_kit_is_listed_opened_as_its_proxy_classes_and_closed(kit_server):
    server, kits = kit_server("FEN-A", "FEN-B")
    controller = kits.DeviceController
    listed = [i for i in controller.get_unopened_devices() if i.device_type_name == "FennicDevKit"]
    assert sorted(i.serial_number for i in listed) == ["FEN-A", "FEN-B"]
    (info,) = [i for i in listed if i.serial_number == "FEN-A"]
    controller.open_device(info, "kit")
    kit = kits.kit
    assert type(kit).__name__ == KIT_CLASS
    assert public(kit) == KIT_METHODS
    for accessor, (class_name, methods) in CHILDREN.items():
        child = getattr(kit, accessor)()
        assert type(child).__name__ == class_name, accessor
        if methods is not None:
            assert public(child) == methods | {"get_store_reference"}, accessor
    model = kit.get_model()
    assert type(model.get_source_node()).__name__ == CHILDREN["get_model_source_node"][0]
    assert type(model.get_sink_node()).__name__ == "__Remote__BasicSinkNode_fennic_event_input_event__"
    assert public(model.get_sink_node()) == {"get_event_buf", "get_input_node", "get_store_reference"}
    ref, child_ref = kit.get_store_reference(), kit.get_io_module().get_store_reference()
    assert (ref.store_id, ref.obj_id) == (child_ref.store_id, child_ref.obj_id)

    # Opened means brought up: the chip is out of reset, its registers reset, every pixel killed.
    assert server.ask("actions", "FEN-A") == [5, 2]
    assert server.ask("module_writes", "FEN-A")[:2] == [9, 31]
    assert server.ask("killed_pixels", "FEN-A") == 128 * 128
    assert server.ask("actions", "FEN-B") == []
    # The model's input handle belongs to the server's process.
    handle = json.loads(kit.get_model_sink_node().to_json())["value0"]
    assert handle == json.loads(model.get_sink_node().get_input_node().to_json())["value0"]
    assert handle["pid"] == server.pid

    controller.close_device("kit")
    assert not hasattr(kits, "kit")
    assert sorted(i.serial_number for i in controller.get_unopened_devices()
                  if i.device_type_name == "FennicDevKit") == ["FEN-A", "FEN-B"]


def test_a_configuration_fills_the_chip_and_an_invalid_one_raises_its_report(kit_server):
    server, kits = kit_server("FEN-C")
    model = opened(kits).get_model()

    invalid = cfg.FennicConfiguration()
    for source in (0, 1):  # two layers feed layer 2 at feature 0
        invalid.cnn_layers[source].destinations[0].enable = True
        invalid.cnn_layers[source].destinations[0].layer = 2
    valid, report = fennic.validate_configuration(invalid)
    assert not valid and report
    registers_before = server.ask("group_word_count", "FEN-C", 2)
    with pytest.raises(RuntimeError) as error:
        model.apply_configuration(invalid)
    assert str(error.value) == report
    assert server.ask("group_word_count", "FEN-C", 2) == registers_before

    configuration = cfg.FennicConfiguration()
    model.apply_configuration(configuration)
    events = ev.fennic_config_to_event(configuration)
    registers = {}
    for e in events:
        if type(e).__name__ == "WriteRegisterValue":
            registers[(e.layer, e.index)] = e.data
    assert server.ask("await_group_words", "FEN-C", 2,
                      registers_before + sum(type(e).__name__ == "WriteRegisterValue" for e in events))
    for (core, index), data in registers.items():
        assert server.ask("chip_register", "FEN-C", core, index) == data, (core, index)
    cells = [e for e in events if type(e).__name__ in ("WriteNeuronValue", "WriteWeightValue", "WriteBiasValue")]
    assert cells
    assert server.ask("await_group_words", "FEN-C", 1, 128 * 128 + len(cells))
    for e in cells:
        kind = type(e).__name__[len("Write"):-len("Value")].lower()
        value = {"neuron": lambda: e.neuron_state, "weight": lambda: e.weight, "bias": lambda: e.bias}[kind]()
        assert server.ask("cell", "FEN-C", kind, e.layer, e.address) == [int(e.kill), value]


def test_rails_are_read_in_channel_order_each_once(kit_server):
    server, kits = kit_server("FEN-R")
    server.ask("set_ina226", "FEN-R", 0x40, 2, 960)    # RAM rail, 1.2 V
    server.ask("set_ina226", "FEN-R", 0x41, 4, 400)    # logic rail current
    server.ask("set_ina226", "FEN-R", 0x44, 3, 1000)   # IO rail power
    kit = opened(kits)
    assert kit.read_measurements() == []
    kit.measure_io_power()
    kit.measure_logic_current()
    kit.measure_ram_voltage()
    readings = until(kit.read_measurements, lambda got: len(got) >= 3)
    assert [(type(m).__name__, m.channel) for m in readings] == [
        ("VoltageMeasurement", 0), ("CurrentMeasurement", 1), ("PowerMeasurement", 4)]
    assert [m.value for m in readings] == pytest.approx([1.2, 400 * CURRENT_STEP, 1000 * 25 * CURRENT_STEP],
                                                        rel=1e-9)
    assert kit.read_measurements() == []


@pytest.fixture
def remote_kit_server(build_dir):
    """kit_server's remote server alone, for a test whose episodes wait out reply time-outs."""
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    yield from mirrored_servers(RemoteServer, "fkits", CLIENT_ID)


def test_every_measurement_after_late_replies_is_its_own_requests(remote_kit_server):
    server, kits = remote_kit_server("FEN-L")
    kit = opened(kits)
    raws = iter(range(1000, 60000, 777))  # a new value of a monitor's register for each request

    def measure():
        """A RAM rail voltage and an IO rail power, each of a new value: a read that raises on the RAM
        rail's monitor gives up the IO rail's reading too."""
        ram, io = next(raws), next(raws)
        server.ask("set_ina226", "FEN-L", 0x40, 2, ram)
        server.ask("set_ina226", "FEN-L", 0x44, 3, io)
        kit.measure_io_power()
        kit.measure_ram_voltage()
        return ram, io

    def read():
        return [(type(m).__name__, m.channel, m.value) for m in kit.read_measurements()]

    def expected(raws):
        ram, io = raws
        return [("VoltageMeasurement", 0, pytest.approx(ram * 0.00125, rel=1e-9)),
                ("PowerMeasurement", 4, pytest.approx(io * 25 * CURRENT_STEP, rel=1e-9))]

    check_reads_after_late_replies(server, "FEN-L", kit, measure, read, expected, "INA226 at I2C address 0x40")
    assert kit.dropped_packets() == 0


# While one client opens a kit (its bring-up pauses 1 s with the chip's clocks on, then goes on for about half a
# second more), the listings of another client's 100 threads, past the first second of the open, wait their turn
# behind it in the device controller, and none is refused for their count.
def test_listings_of_another_client_during_an_open_all_wait_their_turn(remote_kit_server):
    server, kits = remote_kit_server("FEN-O")
    (info,) = [i for i in kits.DeviceController.get_unopened_devices() if i.device_type_name == "FennicDevKit"]
    # Each answers when its call started (the clock is the machine's, shared by the processes).
    listing = "(__import__('time').monotonic(), store.DeviceController.get_opened_devices())[0]"
    with CallingClient(server, 71, 100, listing, once=True) as listings:
        def open_kit():
            kits.DeviceController.open_device(info, "kit")
            return time.monotonic()

        opening = Pending(open_kit)
        # The clocks switched off again: the open has run for more than a second.
        assert wait_until(lambda: len(server.ask("module_writes", "FEN-O")) >= 4)
        listings.start()
        outcomes = listings.wait_for(100)
        opened_at = opening.result()
    failed = [o for o in outcomes if o[0] != "returned"]
    assert not failed, "%d of 100 listings raised: %r" % (len(failed), failed[:3])
    assert max(started for _, _, started in outcomes) < opened_at, "the listings came after the open"


def test_scripted_spikes_are_counted_exactly_by_a_served_counter(kit_server):
    server, kits = kit_server("FEN-S")
    kit = opened(kits)
    assert kit.get_model().get_source_node().add_destination(kits.output_counter.get_input_channel())
    spikes = [(i % 8, i % 1024, i % 64, (7 * i) % 64, i) for i in range(3000)]
    server.ask("play", "FEN-S", [spike_word(*s) for s in spikes], 0, 1, False)
    assert sum(until(kits.output_counter.get_count, lambda got: sum(got) >= len(spikes))) == len(spikes)
    assert kits.output_counter.get_count() == 0


def test_dvs_events_reach_a_buffer_here_through_the_converter(kit_server):
    server, kits = kit_server("FEN-D")
    kit = opened(kits)
    assert kit.get_model_source_node().add_destination(kits.stream.get_node_input(0))
    receiver = ostrel.ZMQReceivingNode_vantor.Event()
    buffer = ostrel.BufferSinkNode_vantor_event()
    assert receiver.add_destination(buffer.get_input_channel())
    receiver.set_receiver_endpoint(server.stream)
    # A subscription takes effect some time after it is made: single probes until one comes.
    for _ in range(200):
        server.ask("play", "FEN-D", [dvs_word(1, 127, 127, 0)], 0, 1, False)
        if buffer.get_events_blocking(100):
            break
    else:
        pytest.fail("the stream never reached this process")

    events = [(i % 2, i % 128, (3 * i) % 128, 100 + i) for i in range(2000)]
    # A spike among them is not a DVS event: the converter drops it.
    words = [dvs_word(*e) for e in events[:1000]] + [spike_word(1, 2, 3, 4, 5)] + [dvs_word(*e) for e in events[1000:]]
    server.ask("play", "FEN-D", words, 0, 1, False)
    # Late probes (time stamp 0) may come first.
    received = [e for e in until(buffer.get_events, lambda got: sum(e.timestamp != 0 for e in got) >= len(events))
                if e.timestamp != 0]
    assert [(e.source, e.layer, e.feature, e.y, e.x, e.timestamp) for e in received] == [
        (0, 0, p, y, x, stamp) for p, y, x, stamp in events]


def test_the_cluster_and_atis_children_reach_modules_3_and_4(kit_server):
    server, kits = kit_server("FEN-M")
    kit = opened(kits)
    cluster, atis = kit.get_cluster(), kit.get_atis_module()
    atis.send_config(0x12, 0x3456)
    cluster.send_config(0x21, 7)
    assert until(lambda: [server.ask("monitor_register_pairs", "FEN-M", 4)],
                 lambda got: got[-1:] == [[0x12, 0x3456]])[-1] == [0x12, 0x3456]
    assert until(lambda: [server.ask("monitor_register_pairs", "FEN-M", 3)],
                 lambda got: got[-1:] == [[0x21, 7]])[-1] == [0x21, 7]

    server.ask("emit_atis", "FEN-M", [0x11223344, 0x55667788])
    server.ask("emit_cluster", "FEN-M", [0x0102030405060708])
    assert len(until(atis.read, lambda got: len(got) >= 2)) == 2
    assert len(until(cluster.read, lambda got: len(got) >= 1)) == 1
    assert atis.read() == [] and cluster.read() == []


def test_the_chip_module_and_the_link_by_hand(kit_server):
    server, kits = kit_server("FEN-L")
    kit = opened(kits)
    module = kit.get_io_module()
    assert module.read() == []
    module.write([make(ev.WriteRegisterValue, layer=3, index=5, data=0x1234)])
    assert until(lambda: [server.ask("chip_register", "FEN-L", 3, 5)], lambda got: got[-1:] == [0x1234])[-1] == 0x1234
    with pytest.raises(RuntimeError, match="Spike.x = 128"):
        module.write([make(ev.Spike, layer=1, x=128)])
    with pytest.raises(TypeError):
        module.write_config(0x10000, 1)
    module.reset_registers()
    assert until(lambda: [server.ask("actions", "FEN-L")], lambda got: got[-1:] == [[5, 2, 2]])[-1] == [5, 2, 2]

    with pytest.raises(RuntimeError, match="stop its reader/writer first"):
        kit.read_write()
    kit.stop_reader_writer()
    module.write_config(0x30, 7)
    kit.read_write()
    assert server.ask("module_writes", "FEN-L")[-2:] == [0x30, 7]
    kit.start_reader_writer()
    kit.start_reader_writer()
    kit.measure_ram_voltage()
    assert [type(m).__name__ for m in kit.read_measurements()] == ["VoltageMeasurement"]


def test_a_write_to_an_unplugged_kit_raises_naming_the_row_python_called(kit_server):
    server, kits = kit_server("FEN-U")
    kit = opened(kits)
    module, cluster, atis = kit.get_io_module(), kit.get_cluster(), kit.get_atis_module()
    server.ask("unplug", "FEN-U")
    writes = [("write_config", 2, lambda: module.write_config(7, 8)),
              ("reset_registers", 2, module.reset_registers),
              ("send_config", 3, lambda: cluster.send_config(7, 8)),
              ("start", 3, lambda: cluster.start(1, 2, 3, 4, 5, 6)),
              ("send_config", 4, lambda: atis.send_config(7, 8))]
    for row, module_id, write in writes:
        with pytest.raises(RuntimeError, match="^The %s call to module %d did not reach the board: " % (row, module_id)):
            write()
