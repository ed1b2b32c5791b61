"""The mirel2b test board end to end, the way users run it: a device server
(mirel2b_board_server.py, ostrel.OstrelNode) in its own process with emulated test boards
plugged in and this process as its client; and again with the node in this process. The
client lists the board, opens it, brings the chip up, configures it and receives its events
through the board's proxy and the proxies it leads to, then closes it."""
import pathlib

import pytest

import ostrel
from ostrel.mirel2b import configuration as cfg
from ostrel.mirel2b import event as ev
from ostrel_fixtures import fixture
from servers import ScriptServer, gather_until, mirrored_servers
from test_emulation import emulation_built
from event_helpers import make

CLIENT_ID = 9
SERVER_SCRIPT = pathlib.Path(__file__).with_name("mirel2b_board_server.py")
BOARD_CLASS = "__Remote__mirel2bTestboard::Mirel2bTestboard__"
BOARD_METHODS = {"get_model", "get_model_sink_node", "get_model_source_node", "get_reader_writer",
                 "start_reader_writer", "stop_reader_writer", "read_write", "get_io_module", "get_dac", "set_vdd_io",
                 "set_vdd_ram", "set_vdd_logic", "set_vdd_pixel_digital", "set_vdd_pixel_analog", "dropped_packets",
                 "get_store_reference"}
MODULE_METHODS = {"read", "write", "write_config", "reset_all", "reset_logic", "disable_dvs", "enable_dvs",
                  "reset_registers", "power_on", "set_average_clk_rate", "pulse_average_clk", "set_average_clk",
                  "set_bias_clk_rate", "pulse_bias_clk", "set_bias_clk", "set_in_out_interface_clk_rate",
                  "pulse_in_out_interface_clk", "set_in_out_interface_clk", "set_timestamper_time_unit",
                  "set_timestamper_enable", "dropped_packets", "short_words", "refused_words", "unread_packets",
                  "dropped_words", "unread_words", "get_store_reference"}
RAILS = ["set_vdd_io", "set_vdd_ram", "set_vdd_logic", "set_vdd_pixel_digital", "set_vdd_pixel_analog"]


@pytest.fixture
def board_server(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    yield from mirrored_servers(lambda *boards: ScriptServer(SERVER_SCRIPT, "mirel2b board server", boards, timeout=30), "boards", CLIENT_ID)


def spike_word(layer, feature, y, x, stamp):
    """The chip's output word of a spike of CNN layer 0 to 8."""
    return stamp << 32 | layer << 22 | feature << 12 | y << 6 | x


def public(proxy):
    return {n for n in dir(proxy) if not n.startswith("_")}


def until(read, done, timeout=20):
    """Gathers what read() returns until done(gathered) holds or the time is up."""
    return gather_until(read, done, timeout)


def latest(server, command, serial, expected, *arguments):
    """The server's answer once it is the expected one (the board takes queued packets a moment
    after the call returns), or its last answer."""
    return until(lambda: [server.ask(command, serial, *arguments)], lambda got: got[-1:] == [expected])[-1]


def opened(store, name="board"):
    (info,) = [i for i in store.DeviceController.get_unopened_devices() if i.device_type_name == "Mirel2bTestboard"]
    store.DeviceController.open_device(info, name)
    return getattr(store, name)


def bring_up(board):
    """The bring-up opening leaves to its user: link, DAC reference, rails, power, clocks, reset."""
    board.start_reader_writer()
    board.get_dac().set_internal_reference_enable(True)
    for rail, volts in zip(RAILS, [2.5, 1.2, 1.2, 1.1, 0.9]):
        getattr(board, rail)(volts)
    module = board.get_io_module()
    module.power_on()
    module.set_in_out_interface_clk_rate(25_000_000)
    module.set_in_out_interface_clk(True)
    module.set_timestamper_time_unit(1e-6)
    module.set_timestamper_enable(True)
    module.reset_all()
    return module


def test_only_claimable_testboards_are_listed_and_open_as_their_proxy_classes(board_server):
    server, boards = board_server("TB-A", "KIT-4:4", "OTHER:7")
    controller = boards.DeviceController
    listed = [(i.device_type_name, i.serial_number, i.daughter_board_num) for i in controller.get_unopened_devices()
              if i.device_type_name == "Mirel2bTestboard"]
    assert listed == [("Mirel2bTestboard", "TB-A", 1)]

    board = opened(boards)
    assert type(board).__name__ == BOARD_CLASS
    assert public(board) == BOARD_METHODS
    module = board.get_io_module()
    assert type(module).__name__ == "__Remote__mirel2bTestboard::TolvaneModule__"
    assert public(module) == MODULE_METHODS
    assert type(board.get_model()).__name__ == "__Remote__mirel2b::Mirel2bModel__"
    assert type(board.get_model_source_node()).__name__ == "__Remote__BasicSourceNode_mirel2b_event_output_event__"
    assert type(board.get_dac()).__name__ == "__Remote__tolvane::dac::dac7678::Dac7678__"
    assert board.get_io_module() is not module, "each accessor call makes a new child proxy"
    assert not [i for i in controller.get_unopened_devices() if i.device_type_name == "Mirel2bTestboard"]
    # Opening sends nothing: the link waits for its start.
    assert server.ask("module_writes", "TB-A") == []
    assert module.read() == []

    controller.close_device("board")
    assert not hasattr(boards, "board")
    assert [i.serial_number for i in controller.get_unopened_devices()
            if i.device_type_name == "Mirel2bTestboard"] == ["TB-A"]


def test_bring_up_configuration_and_events_through_the_proxies(board_server):
    server, boards = board_server("TB-E")
    board = opened(boards)
    module = bring_up(board)
    assert latest(server, "dac_code", "TB-E", 468, 0) == 468
    assert [server.ask("dac_code", "TB-E", channel) for channel in range(5)] == [468, 451, 451, 901, 1802]
    assert latest(server, "actions", "TB-E", [0]) == [0]
    writes = server.ask("module_writes", "TB-E")
    assert writes == [1, 31, 48, 0, 49, 0, 50, 1, 80, 0, 81, 49, 82, 1]

    # Refused on the server, with its error, before anything is sent.
    for rail, volts in [("set_vdd_io", 2.7), ("set_vdd_ram", 0.2), ("set_vdd_logic", float("nan"))]:
        with pytest.raises(RuntimeError):
            getattr(board, rail)(volts)
    with pytest.raises(RuntimeError, match="above 0 Hz"):
        module.set_bias_clk_rate(0)
    with pytest.raises(RuntimeError, match="time unit"):
        module.set_timestamper_time_unit(-1.0)
    with pytest.raises(RuntimeError, match="stop its reader/writer first"):
        board.read_write()
    assert server.ask("module_writes", "TB-E") == writes

    model = board.get_model()
    invalid = cfg.MirelConfiguration()
    invalid.cnn_layers[3].threshold_high = -1
    with pytest.raises(RuntimeError) as error:
        model.apply_configuration(invalid)
    assert str(error.value) == ostrel.mirel2b.validate_configuration(invalid)[1]

    default = cfg.MirelConfiguration()
    expected = ev.mirel_configuration_to_event(default)
    model.apply_configuration(default)
    assert server.ask("await_input_events", "TB-E", len(expected))
    assert server.ask("input_events", "TB-E") == [str(e) for e in expected]
    assert server.ask("register_count", "TB-E") > 0

    # A write through the model: the chip answers while the readout configuration asks it to, and the
    # replies leave the model's source node as the registers they answer.
    handle = fixture.boxed_chip()  # any handle, overwritten with the server's
    handle.from_json(server.ask("buffer_channel", "TB-E"))  # valid in the server's process only
    assert board.get_model_source_node().add_destination(handle)
    model.write([make(ev.WriteRegisterValue, layer=12, index=14, data=0x40), make(ev.ReadRegisterValue, layer=12, index=14)])
    answer = str(make(ev.RegisterValue, layer=12, index=14, data=0x40))
    assert server.ask("buffer_events", "TB-E", 2) == [answer, answer]
    assert server.ask("chip_register", "TB-E", 12, 0, 14) == 0x40
    assert server.ask("answers_requests", "TB-E")


def test_scripted_events_reach_a_served_counter_and_a_buffer_the_server_holds(board_server):
    server, boards = board_server("TB-S")
    board = opened(boards)
    bring_up(board)
    assert board.get_model_source_node().add_destination(boards.output_counter.get_input_channel())
    handle = fixture.boxed_chip()  # any handle, overwritten with the server's
    handle.from_json(server.ask("buffer_channel", "TB-S"))  # valid in the server's process only
    assert board.get_model().get_source_node().add_destination(handle)

    spikes = [(i % 9, i % 1024, i % 64, (7 * i) % 64, i) for i in range(3000)]
    server.ask("play", "TB-S", [spike_word(*s) for s in spikes], 0, 1, False)
    expected = [str(make(ev.Spike, layer=layer, feature=feature, y=y, x=x, timestamp=stamp))
                for layer, feature, y, x, stamp in spikes]
    assert server.ask("buffer_events", "TB-S", len(spikes)) == expected
    counted = until(boards.output_counter.get_count, lambda got: sum(got) >= len(spikes))
    assert sum(counted) == len(spikes)
    assert boards.output_counter.get_count() == 0, "nothing more than was sent"


def test_the_same_through_a_node_in_this_process(emulation):
    """The node, the emulated board and the client share this process."""
    board_usb = emulation.plug_fx3_board(0x04B4, 0x5BC2, "TB-LOCAL", 8)
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 21)
    counter = ostrel.EventCounterSink_mirel2b_event_output_event()
    node.serve("counter", counter)
    try:
        ostrel.setup_local_node(node.receiver_endpoint(), node.sender_endpoint(), 22)
        ostrel.open_remote_node(21, "local_boards")
        store = ostrel.local_boards
        board = opened(store)
        assert type(board).__name__ == BOARD_CLASS
        bring_up(board)
        assert board.get_model_source_node().add_destination(counter.get_input_channel())
        chip = board_usb.chip()
        assert type(chip) is emulation.Mirel2bChip
        default = cfg.MirelConfiguration()
        board.get_model().apply_configuration(default)
        expected = ev.mirel_configuration_to_event(default)
        assert chip.await_input_events(len(expected), 20000)
        assert [str(e) for e in chip.input_events()] == [str(e) for e in expected]
        with pytest.raises(RuntimeError):
            board.set_vdd_pixel_analog(0.3)
        chip.play([chip.spike_word(1, 2, 3, 4, 5)] * 500, 0, 1, False)
        assert sum(until(store.counter.get_count, lambda got: sum(got) >= 500)) == 500
        store.DeviceController.close_device("board")
        assert not hasattr(store, "board")
    finally:
        if hasattr(ostrel, "local_boards"):
            ostrel.close_remote_node("local_boards")
        del node


@pytest.fixture
def emulation(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    yield ostrel._emulation
    ostrel._emulation.unplug_all()


def test_the_example_runs_on_the_emulated_board(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    import os
    import subprocess
    import sys
    example = pathlib.Path(__file__).resolve().parents[3] / "examples" / "mirel2b.py"
    result = subprocess.run([sys.executable, str(example)], capture_output=True, text=True, timeout=300,
                            env=dict(os.environ))
    assert result.returncode == 0, result.stdout + result.stderr
    lines = result.stdout.splitlines()
    assert ("brought up: the link, the DAC's reference, the rails at 2.5 V, 1.2 V, 1.2 V, 1.1 V and 0.9 V, power, "
            "clocks and a reset") in lines
    assert "the server's counter counted 10000 of the 10000 spikes the chip sent: True" in lines
    assert any(line.startswith("a valid configuration becomes") for line in lines)
    assert lines[-1].startswith("closed; listed again: ") and "MIREL2B-EXAMPLE" in lines[-1]
