"""The arbel dev kit end to end, the way users run it: a device server (arbel_kit_server.py,
ostrel.OstrelNode) in its own process with emulated arbel dev kits plugged in, and this process
as its client, which finds the kit, opens it, configures the chip, reads its power, watches its
events and neuron states and closes it, all through the mother board's proxy and the proxies it
leads to; and the same kit held by this process and driven through a mirror of its own node."""
import json
import pathlib

import pytest

import ostrel
from ostrel import arbel
from ostrel.arbel import configuration as cfg
from ostrel.arbel import event as ev
from servers import (SERVER_ID, OtherClient, ScriptServer, check_calls_go_on_while_writes_wait, gather_until,
                     mirrored_servers, wait_until)
from test_emulation import emulation_built

CLIENT_ID = 9
SERVER_SCRIPT = pathlib.Path(__file__).with_name("arbel_kit_server.py")
KIT_CLASS = "__Remote__motherBoard::MotherBoard_arbel_arbel_daughter_board__"
KIT_METHODS = {"program_fpga", "reset_fpga", "write_flash", "read_flash", "erase_flash", "read_tolvane_endpoint",
               "write_tolvane_endpoint", "program_fpga_from_flash", "start_reader_writer", "stop_reader_writer",
               "read_write", "get_daughter_board", "get_link_statistics", "get_store_reference"}
PROXIES = {
    "__Remote__arbel::ArbelDaughterBoard__": {
        "get_model", "get_model_sink_node", "get_model_source_node", "get_io_module", "init_adc", "measure_io_power",
        "measure_core_power", "read_power", "dropped_packets", "get_store_reference"},
    "__Remote__arbel::ArbelModel__": {
        "apply_configuration", "get_configuration", "write", "get_source_node", "get_sink_node",
        "get_store_reference"},
    "__Remote__arbel::TolvaneModule__": {
        "read", "write", "write_spi_raw", "assert_reset", "deassert_reset", "write_config", "check_communication",
        "dropped_packets", "short_words", "refused_words", "unread_packets", "kept_events_dropped",
        "dropped_words", "unread_words", "get_store_reference"},
    "__Remote__BasicSourceNode_arbel_event_output_event__": {"write", "add_destination", "get_store_reference"},
    "__Remote__BasicSinkNode_arbel_event_input_event__": {"get_event_buf", "get_input_node", "get_store_reference"},
    "__Remote__arbel::NeuronStateSinkNode__": {
        "reset", "set_configuration", "get_reservoir_v_mem", "get_reservoir_i_syn", "get_reservoir_i_syn2",
        "get_reservoir_spike", "get_output_v_mem", "get_output_spike", "get_input_channel", "get_store_reference"},
}
ADC = 64
AIN0, AIN1 = 3, 4  # the ADC's multiplexer codes of the I/O and core rails' inputs


def sized(n, m):
    """A valid configuration of n reservoir and m output neurons, the monitors over every neuron."""
    c = cfg.ArbelConfiguration()
    c.reservoir.weights = [[(i + j) % 3 - 1 for j in range(n)] for i in range(n)]
    c.reservoir.neurons = [cfg.ReservoirNeuron() for _ in range(n)]
    for i, neuron in enumerate(c.reservoir.neurons):
        neuron.threshold = 100 + i
    c.readout.weights = [[1] * m for _ in range(n)]
    c.readout.neurons = [cfg.OutputNeuron() for _ in range(m)]
    c.operation_mode = arbel.OperationMode.AcceleratedTime
    c.debug.monitor_neuron_v_mem = cfg.NeuronRange(0, n + m)
    c.debug.monitor_neuron_spike = cfg.NeuronRange(0, n)
    return c


def public(proxy):
    return {n for n in dir(proxy) if not n.startswith("_")}


class Chip:
    """The server's answers about the emulated chip of one kit."""

    def __init__(self, ask):
        self.ask = ask

    def __getattr__(self, method):
        return lambda *arguments: self.ask("chip", method, *arguments)


@pytest.fixture
def kit_server(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    yield from mirrored_servers(lambda *boards: ScriptServer(SERVER_SCRIPT, "arbel kit server", boards, timeout=30), "arbelkits", CLIENT_ID)


def opened(kits, name="kit"):
    (info,) = [i for i in kits.DeviceController.get_unopened_devices() if i.device_type_name == "ArbelDevKit"]
    kits.DeviceController.open_device(info, name)
    return getattr(kits, name)


def expected_chip_state(configuration):
    """The registers and memory words the translation writes, the last write of each address."""
    registers, memory = {}, {}
    for e in arbel.arbel_configuration_to_event(configuration):
        (registers if isinstance(e, ev.WriteRegisterValue) else memory)[e.address] = e.data
    return registers, memory


def test_the_kit_is_listed_opened_as_its_proxy_classes_and_closed(kit_server):
    server, kits = kit_server("ARBEL-A", "M2:4")
    controller = kits.DeviceController
    listed = [(i.device_type_name, i.serial_number, i.daughter_board_num) for i in controller.get_unopened_devices()]
    assert ("ArbelDevKit", "ARBEL-A", 1) in listed
    assert not any(serial == "M2" and name == "ArbelDevKit" for name, serial, _ in listed)

    kit = opened(kits)
    assert type(kit).__name__ == KIT_CLASS
    assert public(kit) == KIT_METHODS
    board = kit.get_daughter_board(0)
    model = board.get_model()
    proxies = [board, model, board.get_io_module(), board.get_model_source_node(), board.get_model_sink_node(),
               model.get_source_node(), model.get_sink_node(), kits.neuron_states]
    for proxy in proxies:
        assert public(proxy) == PROXIES[type(proxy).__name__], type(proxy).__name__
    # Every proxy below the board addresses the board's store element.
    ref = kit.get_store_reference()
    for proxy in proxies[:-1]:
        assert (proxy.get_store_reference().store_id, proxy.get_store_reference().obj_id) == (ref.store_id, ref.obj_id)
    # Made here, without a message: the chip is not powered until a call goes through the model.
    assert not server.ask("chip", "ARBEL-A", "powered")

    with pytest.raises(RuntimeError, match="Daughter board id exceeds the limit."):
        kit.get_daughter_board(1).read_power()
    assert board.read_power() == [], "the node goes on"
    assert board.get_io_module().check_communication() is True

    controller.close_device("kit")
    assert not hasattr(kits, "kit")
    assert ("ArbelDevKit", "ARBEL-A", 1) in [(i.device_type_name, i.serial_number, i.daughter_board_num)
                                            for i in controller.get_unopened_devices()]


def test_the_first_call_through_the_model_brings_the_chip_up_and_a_configuration_lands_in_it(kit_server):
    server, kits = kit_server("ARBEL-C")
    chip = Chip(lambda *a: server.ask(a[0], "ARBEL-C", *a[1:]))
    model = opened(kits).get_daughter_board(0).get_model()
    assert not chip.powered() and chip.reset_asserted()

    # The first call builds the model: power, reset released, the version read.
    default = model.get_configuration()
    assert json.loads(default.to_json()) == json.loads(cfg.ArbelConfiguration().to_json())
    assert chip.powered() and not chip.reset_asserted()
    assert chip.spi_requests() >= 1

    invalid = sized(3, 2)
    invalid.reservoir.neurons = [cfg.ReservoirNeuron()]
    with pytest.raises(RuntimeError) as error:
        model.apply_configuration(invalid)
    assert str(error.value) == arbel.validate_configuration(invalid)[1]

    configuration = sized(3, 2)
    configuration.clear_network_state = True
    # A processing step moves the chip's timestamp; the configuration's last write restarts it, and the
    # link delivers that after every word of the configuration.
    model.write([ev.TriggerProcessing()])
    assert wait_until(lambda: chip.timestamp() != 0)
    model.apply_configuration(configuration)
    assert wait_until(lambda: chip.timestamp() == 0)
    registers, memory = expected_chip_state(configuration)
    for address, data in registers.items():
        assert chip.chip_register(address) == data, address
    for address, data in memory.items():
        assert chip.memory_word(address) == data & 0xFFFFFFFF, address  # the word as the chip holds it
    assert chip.operation_mode() == int(arbel.OperationMode.AcceleratedTime)
    slots = chip.readout_slots()  # (start, length, enabled) per slot
    assert any(slots[i + 2] for i in range(0, 15, 3)), slots
    assert json.loads(model.get_configuration().to_json()) == json.loads(configuration.to_json())


def test_spikes_go_in_and_states_come_back_under_the_users_ids(kit_server):
    server, kits = kit_server("ARBEL-S")
    chip = Chip(lambda *a: server.ask(a[0], "ARBEL-S", *a[1:]))
    board = opened(kits).get_daughter_board(0)
    model = board.get_model()
    configuration = sized(3, 2)
    model.apply_configuration(configuration)

    spikes = [ev.Spike() for _ in range(3)]
    for i, spike in enumerate(spikes):
        spike.neuron_id, spike.timestamp = i, 10 * i
    model.write(spikes)
    assert chip.await_input_spikes(3, 20000)
    assert chip.input_spikes() == [{"neuronId": i, "timestamp": 10 * i} for i in range(3)]

    # The server's neuron-state sink, configured through its proxy, takes the model's output.
    sink = kits.neuron_states
    sink.set_configuration(configuration)
    assert board.get_model_source_node().add_destination(sink.get_input_channel())
    assert model.get_source_node().add_destination(kits.output_counter.get_input_channel())
    readouts = 3
    model.write([ev.TriggerReadout() for _ in range(readouts)])
    assert chip.await_readouts(readouts, 20000)
    v_mem = gather_until(lambda: [sink.get_output_v_mem()], lambda got: got and len(got[-1][0]) >= readouts)[-1]
    assert [len(series) for series in v_mem] == [readouts] * 2
    assert [len(series) for series in sink.get_reservoir_v_mem()] == [readouts] * 5
    assert [len(series) for series in sink.get_reservoir_spike()] == [readouts] * 3
    assert kits.output_counter.get_count() > 0


def test_power_is_read_through_the_daughter_board(kit_server):
    server, kits = kit_server("ARBEL-P")
    server.ask("adc_sample", "ARBEL-P", ADC, AIN0, 16384)
    server.ask("adc_sample", "ARBEL-P", ADC, AIN1, 0xFFFF)
    board = opened(kits).get_daughter_board(0)
    assert board.read_power() == []
    board.init_adc()
    board.measure_io_power()
    board.measure_core_power()
    readings = gather_until(board.read_power, lambda got: len(got) >= 4)
    assert [(type(m).__name__, m.channel) for m in readings] == [
        ("CurrentMeasurement", 0), ("PowerMeasurement", 0), ("CurrentMeasurement", 1), ("PowerMeasurement", 1)]
    assert readings[0].value == pytest.approx(0.00125)
    assert readings[1].value == pytest.approx(0.003125)
    assert readings[2].value == pytest.approx(65535 * 2.5 / 32768 / 1000)  # unsigned
    assert readings[3].value == pytest.approx(65535 * 2.5 / 32768 / 1000 * 1.1)
    assert board.read_power() == []


def test_a_silent_chip_fails_the_model_build_and_a_later_call_retries(kit_server):
    server, kits = kit_server("ARBEL-Q")
    chip = Chip(lambda *a: server.ask(a[0], "ARBEL-Q", *a[1:]))
    chip.set_silent(True)
    model = opened(kits).get_daughter_board(0).get_model()
    with pytest.raises(RuntimeError, match="^Failed to communicate with Arbel!$"):
        model.get_configuration()
    chip.set_silent(False)
    assert json.loads(model.get_configuration().to_json()) == json.loads(cfg.ArbelConfiguration().to_json())


def test_the_holding_process_drives_its_own_kit_through_a_mirror_of_its_node(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    emulated = ostrel._emulation.plug_fx3_board(0x04B4, 0x5BC2, "ARBEL-LOCAL", 5)
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", SERVER_ID)
    try:
        ostrel.setup_local_node(node.receiver_endpoint(), node.sender_endpoint(), CLIENT_ID)
        ostrel.open_remote_node(SERVER_ID, "ownkits")
        kits = ostrel.ownkits
        kit = opened(kits)
        board = kit.get_daughter_board(0)
        model = board.get_model()
        # With the second synapse the chip holds a padding neuron after the reservoir, which moves the
        # output neuron; the user keeps numbering it 2.
        configuration = sized(2, 1)
        configuration.synapse2_enable = True
        configuration.input.syn2_weights = [[0]]
        configuration.reservoir.syn2_weights = [[0, 0], [0, 0]]
        assert arbel.validate_configuration(configuration) == (True, "")
        model.apply_configuration(configuration)
        # A buffer of this process takes the model's output: its channel is valid here.
        buffer = ostrel.BufferSinkNode_arbel_event_output_event()
        assert board.get_model_source_node().add_destination(buffer.get_input_channel())
        spike = ev.Spike()
        spike.neuron_id, spike.timestamp = 1, 5
        read = ev.ReadMembranePotential()
        read.neuron_id = 2
        model.write([spike, read])
        chip = emulated.chip()
        assert chip.await_input_spikes(1, 20000)
        assert [(s.neuron_id, s.timestamp) for s in chip.input_spikes()] == [(1, 5)]
        states = gather_until(buffer.get_events, lambda got: any(isinstance(e, ev.MembranePotential) for e in got))
        (state,) = [e for e in states if isinstance(e, ev.MembranePotential)]
        assert state.neuron_id == 2
        kits.DeviceController.close_device("kit")
        ostrel.close_remote_node("ownkits")
    finally:
        del node
        ostrel._emulation.unplug_all()


# Writing rows of the chip module that wait until their packets reached the board, as another client calls them.
WAITING_WRITES = ["store.kit.get_daughter_board(0).get_io_module().write_spi_raw([1, 2, 3])",
                  "store.kit.get_daughter_board(0).get_io_module().write_config(64, 1)",
                  "store.kit.get_daughter_board(0).get_io_module().assert_reset()"]


def test_a_write_waiting_on_a_silent_board_holds_up_no_other_clients_call(kit_server):
    server, kits = kit_server("ARBEL-S")
    module = opened(kits).get_daughter_board(0).get_io_module()
    with OtherClient(server.pub, server.pull, CLIENT_ID + 10) as other:
        check_calls_go_on_while_writes_wait(server, "ARBEL-S", other, WAITING_WRITES, kits.output_counter.get_count)
    module.deassert_reset()
