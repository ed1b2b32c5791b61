"""The ocel128 test board end to end, the way users run it: a device server with emulated ocel128
test boards, once in its own process (ocel128_board_server.py) and once in this process (its own
ostrel.OstrelNode), and this process as its client, which lists the board, opens it, brings the
sensor up, configures it, writes to it and receives its events, all through the board's proxy and
the proxies it leads to."""
import json
import os
import time

import pytest

import ostrel
from ostrel import ocel128
from ostrel.ocel128 import configuration as cfg
from ostrel.ocel128 import event as ev
from servers import SERVER_ID, OtherClient, ScriptServer, check_calls_go_on_while_writes_wait, mirrored_servers
from test_emulation import emulation_built

import ocel128_board_server as board_server
from event_helpers import make

CLIENT_ID = 9
MIRROR = "ocelnode"
BOARD_CLASS = "__Remote__ocel128Testboard::Ocel128Testboard__"
MODULE_CLASS = "__Remote__ocel128Testboard::TolvaneModule__"
BOARD_METHODS = {"get_model", "get_model_sink_node", "get_model_source_node", "get_reader_writer",
                 "start_reader_writer", "stop_reader_writer", "read_write", "get_io_module", "setup",
                 "dropped_packets", "get_store_reference"}
MODULE_METHODS = {"read", "write", "write_config", "dropped_packets", "short_words", "refused_words", "unread_packets",
                  "dropped_words", "unread_words", "get_store_reference"}


class InProcessServer:
    """The server's side in this process: its own OstrelNode, the boards plugged here, and the same
    answers as the server script's."""

    def __init__(self, entries):
        self.boards = {}
        for entry in entries:
            serial, _, chip_set_id = entry.partition(":")
            self.boards[serial] = board_server.plug(serial, *([int(chip_set_id)] if chip_set_id else []))
        self.node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", SERVER_ID)
        self.served, self.held = board_server.served_objects(), board_server.held_objects()
        for name, value in self.served.items():
            self.node.serve(name, value)
        self.pub, self.pull = self.node.sender_endpoint(), self.node.receiver_endpoint()
        self.pid = os.getpid()

    def ask(self, command, serial, *arguments):
        return json.loads(json.dumps(board_server.answer(self.boards[serial], self.held, command, list(arguments))))

    def close(self):
        del self.node
        ostrel._emulation.unplug_all()


class ProcessServer(ScriptServer):
    def __init__(self, entries):
        super().__init__(os.path.join(os.path.dirname(__file__), "ocel128_board_server.py"), "ocel128 board server",
                         entries, timeout=30)
        self.pid = self.proc.pid


@pytest.fixture(params=["second process", "one process"])
def board_server_of(request, build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    yield from mirrored_servers(lambda *entries: (ProcessServer if request.param == "second process" else InProcessServer)(entries), MIRROR, CLIENT_ID)


def opened(node, name="ocel"):
    (info,) = [i for i in node.DeviceController.get_unopened_devices() if i.device_type_name == "Ocel128Testboard"]
    node.DeviceController.open_device(info, name)
    return getattr(node, name)


def public(proxy):
    return {n for n in dir(proxy) if not n.startswith("_")}


def server_buffer(server, serial, board):
    """The handle of the input of the buffer the server holds, for wiring the server's nodes into it;
    the board's sink handle carries it (any handle of this process would)."""
    handle = board.get_model_sink_node()
    handle.from_json(server.ask("buffer_input", serial))
    return handle


def dvs_word(layer, p, y, x, timestamp):
    return timestamp << 32 | layer << 24 | int(p) << 14 | y << 7 | x


def test_the_board_is_listed_opened_as_its_proxies_brought_up_and_closed(board_server_of):
    server, node = board_server_of("OCEL-A", "KIT-4:4")
    controller = node.DeviceController
    listed = [(i.device_type_name, i.serial_number, i.daughter_board_num) for i in controller.get_unopened_devices()]
    assert ("Ocel128Testboard", "OCEL-A", 1) in listed
    assert [s for t, s, _ in listed if t == "Ocel128Testboard"] == ["OCEL-A"], "chip-set 4 is another board"

    board = opened(node)
    assert type(board).__name__ == BOARD_CLASS
    assert public(board) == BOARD_METHODS
    module = board.get_io_module()
    assert type(module).__name__ == MODULE_CLASS
    assert public(module) == MODULE_METHODS
    assert type(board.get_model()).__name__ == "__Remote__ocel128::Ocel128Model__"
    assert type(board.get_model_source_node()).__name__ == "__Remote__BasicSourceNode_ocel128_event_output_event__"
    assert type(board.get_reader_writer()).__name__ == "__Remote__tolvane::TolvaneReaderWriter__"
    ref, child = board.get_store_reference(), module.get_store_reference()
    assert (ref.store_id, ref.obj_id) == (child.store_id, child.obj_id)
    handle = json.loads(board.get_model_sink_node().to_json())["value0"]
    assert handle["pid"] == server.pid

    # Opened, nothing started: setup's packets wait behind the route packet for the link.
    assert module.read() == []
    board.setup()
    assert server.ask("route_values", "OCEL-A") == []
    board.start_reader_writer()
    board.start_reader_writer()  # a running link stays running
    module.write_config(2, 3)  # after setup's three packets, on the same road
    board.get_model().write([make(ev.ReadRegisterValue, index=0)])
    assert server.ask("await_input_events", "OCEL-A", 1)
    assert server.ask("route_values", "OCEL-A") == [64]
    assert server.ask("module_writes", "OCEL-A") == [0, 15, 2, 3]
    assert server.ask("actions", "OCEL-A") == [1, 3]
    assert server.ask("resets", "OCEL-A") == [True, True]
    with pytest.raises(RuntimeError, match="stop its reader/writer first"):
        board.read_write()
    board.stop_reader_writer()
    board.stop_reader_writer()
    board.read_write()  # by hand, while the link thread is stopped

    controller.close_device("ocel")
    assert not hasattr(node, "ocel")
    assert "OCEL-A" in [i.serial_number for i in controller.get_unopened_devices()]


def test_the_bring_up_and_register_writes_raise_once_the_board_is_unplugged(board_server_of):
    server, node = board_server_of("OCEL-U")
    board = opened(node)
    module = board.get_io_module()
    board.start_reader_writer()
    board.setup()
    module.write_config(2, 3)
    assert server.ask("module_writes", "OCEL-U") == [0, 15, 2, 3]

    assert server.ask("unplug", "OCEL-U") is True
    for call, name in ((board.setup, "setup"), (lambda: module.write_config(2, 3), "write_config")):
        with pytest.raises(RuntimeError, match="The %s call to module 2 did not reach the board: " % name):
            call()
    statistics = board.get_reader_writer().statistics()
    assert statistics.failed_writes > 0 and statistics.packets_lost >= 4


def test_configurations_reach_the_sensors_registers_and_an_invalid_one_raises_at_once(board_server_of):
    server, node = board_server_of("OCEL-C")
    board = opened(node)
    board.start_reader_writer()
    model = board.get_model()

    invalid = cfg.Ocel128Configuration()
    invalid.dvs_layer.destination = 9
    with pytest.raises(RuntimeError) as error:
        model.apply_configuration(invalid)
    assert str(error.value) == ocel128.validate_configuration(invalid)[1]

    configuration = cfg.Ocel128Configuration()
    configuration.dvs_layer.destination = 4
    model.apply_configuration(configuration)
    expected = ostrel.ocel128_configuration_to_event(configuration)
    assert len(expected) == 20
    assert server.ask("await_input_events", "OCEL-C", 20)
    assert server.ask("input_events", "OCEL-C") == [str(e) for e in expected], "nothing of the invalid one"
    registers = server.ask("registers", "OCEL-C")
    assert {e.index: registers[e.index] for e in expected} == {e.index: e.data & 0xFF for e in expected}


def test_module_writes_reach_the_sensor_and_its_answers_a_buffer_the_server_holds(board_server_of):
    server, node = board_server_of("OCEL-M")
    board = opened(node)
    assert board.get_model_source_node().add_destination(server_buffer(server, "OCEL-M", board))
    board.start_reader_writer()
    module = board.get_io_module()

    with pytest.raises((TypeError, ValueError)):
        module.write_config(65536, 0)
    with pytest.raises(RuntimeError, match="KillSensorPixel"):  # the server's error, whole
        module.write([make(ev.WriteRegisterValue, index=1, data=2), make(ev.KillSensorPixel, y=128, x=0)])
    batch = [make(ev.ReadRegisterValue, index=7), make(ev.KillSensorPixel, y=1, x=2),
             make(ev.WriteRegisterValue, index=7, data=0x5A), make(ev.ResetSensorPixel, y=3, x=4),
             make(ev.WriteFilterValue, counter_data=500, y=5, x=6), make(ev.ReadFilterValue, y=5, x=6),
             make(ev.ReadRegisterValue, index=7)]
    module.write(batch)
    assert server.ask("await_input_events", "OCEL-M", 7)
    # Pixel and filter words first, then register writes, then register reads.
    order = [1, 3, 4, 5, 2, 0, 6]
    assert server.ask("input_events", "OCEL-M") == [str(batch[i]) for i in order], "nothing of the refused batch"
    assert server.ask("killed_pixels", "OCEL-M") == [1, 2]
    assert server.ask("reset_pixels", "OCEL-M") == [3, 4]
    assert server.ask("filter_counters", "OCEL-M", 5, 6) == [500, 0]
    answers = [make(ev.FilterValueCurrent, counter_data=500, y=5, x=6),
               make(ev.FilterValuePrevious, counter_data=0, y=5, x=6),
               make(ev.RegisterValue, index=7, data=0x5A), make(ev.RegisterValue, index=7, data=0x5A)]
    assert server.ask("buffer", "OCEL-M", 4) == [str(e) for e in answers]

    # Hostile packets cost only their bad parts.
    good = [dvs_word(2, True, 9, 8, 77), dvs_word(0, False, 127, 127, 2**32 - 1)]
    server.ask("emit_dvs_words", "OCEL-M", good, 4)
    server.ask("emit_filter_records", "OCEL-M", [0x1234, 7 << 38 | 1 << 31 | 9 << 15 | 1 << 7 | 2], 3)
    assert server.ask("buffer", "OCEL-M", 3) == [
        str(make(ev.DvsEvent, layer=2, p=True, y=9, x=8, timestamp=77)),
        str(make(ev.DvsEvent, layer=0, p=False, y=127, x=127, timestamp=2**32 - 1)),
        str(make(ev.FilterValuePrevious, counter_data=9, y=1, x=2))]


def test_scripted_dvs_words_reach_a_served_counter_and_buffer_exactly(board_server_of):
    server, node = board_server_of("OCEL-S")
    board = opened(node)
    source = board.get_model().get_source_node()
    assert source.add_destination(node.output_counter.get_input_channel())
    assert board.get_model_source_node().add_destination(server_buffer(server, "OCEL-S", board))
    board.start_reader_writer()

    events = [(i % 16, i % 3 == 0, i % 128, (5 * i) % 128, 1000 + i) for i in range(3000)]
    server.ask("play", "OCEL-S", [dvs_word(*e) for e in events], 0, 1)
    board.setup()  # the sensor sends once both resets are released
    received = server.ask("buffer", "OCEL-S", len(events))
    assert received == [str(make(ev.DvsEvent, layer=l, p=p, y=y, x=x, timestamp=t)) for l, p, y, x, t in events]
    counted, deadline = 0, time.monotonic() + 20
    while counted < len(events) and time.monotonic() < deadline:
        counted += node.output_counter.get_count()  # each read restarts the count
    assert counted == len(events)
    assert board.get_io_module().read() == [], "the model's worker took them all"


def test_an_emulated_board_gives_the_handle_of_its_sensor(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    emu = ostrel._emulation
    try:
        chip = emu.plug_fx3_board(0x04B4, 0x5BC2, "PY-OCEL", 7).chip()
        assert type(chip) is emu.Ocel128Chip and isinstance(chip, emu.Chip)
        assert chip.module_id() == 2
        assert (chip.input_events(), chip.registers(), chip.killed_pixels()) == ([], [0] * 64, [])
        assert (chip.logic_reset_released(), chip.dvs_reset_released()) == (False, False)
        assert chip.filter_counters(127, 127) == [0, 0]
        assert chip.dvs_word(15, True, 127, 1, 2**32 - 1) == dvs_word(15, True, 127, 1, 2**32 - 1)
        assert chip.filter_record(0xFFFF, 3, 4, True) == 7 << 38 | 1 << 31 | 0xFFFF << 15 | 3 << 7 | 4
        for call in (lambda: chip.dvs_word(16, False, 0, 0, 0), lambda: chip.dvs_word(0, False, 128, 0, 0),
                     lambda: chip.filter_record(65536, 0, 0, False), lambda: chip.filter_counters(0, 128),
                     lambda: chip.emit_dvs_words([], 8), lambda: chip.emit_filter_records([0] * 43, 0)):
            with pytest.raises(ValueError):
                call()
    finally:
        emu.unplug_all()


@pytest.fixture
def process_board_server(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    yield from mirrored_servers(lambda *entries: ProcessServer(entries), MIRROR, CLIENT_ID)


def test_a_write_waiting_on_a_silent_board_holds_up_no_other_clients_call(process_board_server):
    server, node = process_board_server("OCEL-S")
    board = opened(node)
    board.start_reader_writer()
    with OtherClient(server.pub, server.pull, CLIENT_ID + 10) as other:
        rows = ["store.ocel.get_io_module().write_config(2, 3)", "store.ocel.setup()"]
        check_calls_go_on_while_writes_wait(server, "OCEL-S", other, rows, node.output_counter.get_count)
    board.get_io_module().write_config(2, 3)
