"""The mirel boards end to end, the way users run them: a device server (mirel_board_server.py,
ostrel.OstrelNode) in its own process with emulated mirel dev kits and test boards plugged in,
which opens them with its node's open rows, and this process as its client, which drives them
through their proxies."""
import json
import os
import pathlib
import time

import pytest

import ostrel
from ostrel import mirel
from ostrel.mirel import configuration as cfg
from ostrel.mirel import event as ev
from servers import (CallingClient, Pending, ScriptServer, mirror, mirrored_servers, resident_kib, started_again,
                     wait_until)
from test_emulation import emulation_built
from test_wire import RESPONSE, u64
from wire_peers import QueueingPeer, WirePeer

# Its tests take a minute or more, mostly waiting: under pytest-xdist the file starts before the others.
pytestmark = pytest.mark.long

CLIENT_ID = 9
SERVER_SCRIPT = pathlib.Path(__file__).with_name("mirel_board_server.py")
KIT_CLASS = "__Remote__mirelDevKit::MirelDevKit__"
KIT_METHODS = {"get_model", "get_model_sink_node", "get_model_source_node", "get_board_wrapper",
               "get_reader_writer", "get_cluster", "get_atis_module", "start_reader_writer", "stop_reader_writer",
               "read_write", "get_io_module", "dropped_packets", "get_store_reference"}
WRAPPER_METHODS = {"program_fpga", "reset_fpga", "read_tolvane_endpoint", "write_tolvane_endpoint", "set_fx3_led",
                   "program_fpga_from_flash", "get_store_reference"}
DRIVER_CLASS = "__Remote__mirelDevKit::TestboardDriver__"
DRIVER_METHODS = {"start_dvs_plot", "read", "write", "write_config", "get_adc", "get_dac", "configure",
                  "send_reset", "read_write", "set_config", "pulse_readout", "enable_bist", "disable_bist",
                  "start_bist", "pulse_bias", "open_davis", "close_davis", "write_bist_config", "write_route",
                  "assert_reset", "deassert_reset", "reset_registers", "dropped_packets", "short_words",
                  "unread_packets", "get_link_statistics", "dropped_words", "unread_words",
                  "get_store_reference"}
# The chip's input groups: 1 input interface, 2 register writes, 4 memory writes.
CONFIGURATION_GROUPS = {1: (1,), 2: (ev.WriteRegisterValue,), 4: (ev.WriteMemoryValue,)}


@pytest.fixture
def board_server(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    yield from mirrored_servers(lambda *boards: ScriptServer(SERVER_SCRIPT, "mirel board server", boards, timeout=60), "boards", CLIENT_ID)


def opened(server, boards, command, serial, name, *place):
    """Has the server open a board with its node's row; its proxy, once the store's content update has come
    (the server answers on its standard output, the update comes through the client's node)."""
    assert server.ask(command, serial, *place) == "ok"
    wait_until(lambda: hasattr(boards, name))
    return getattr(boards, name)


def public(proxy):
    return {n for n in dir(proxy) if not n.startswith("_")}


def until(read, done, timeout=20):
    """Gathers what read() returns until done(gathered) holds or the time is up."""
    gathered, deadline = [], time.monotonic() + timeout
    while True:
        more = read()
        gathered.extend(more if isinstance(more, list) else [more])
        if done(gathered) or time.monotonic() > deadline:
            return gathered


def group_counts(events):
    """How many words of groups 1 (input interface), 2 (register writes) and 4 (memory writes) events give."""
    counts = {1: 0, 2: 0, 4: 0}
    for e in events:
        if isinstance(e, ev.WriteRegisterValue):
            counts[2] += 1
        elif isinstance(e, ev.WriteMemoryValue):
            counts[4] += 1
        else:
            counts[1] += 1
    return counts


def test_the_dev_kit_opens_as_its_proxy_classes_and_brings_the_chip_up(board_server):
    server, boards = board_server("kit:KIT-A")
    kit = opened(server, boards, "open_dev_kit", "KIT-A", "MirelDevKit")
    assert type(kit).__name__ == KIT_CLASS
    assert public(kit) == KIT_METHODS
    children = {
        "get_model": "__Remote__mirel::MirelModel__",
        "get_model_source_node": "__Remote__BasicSourceNode_mirel_event_output_event__",
        "get_board_wrapper": "__Remote__mirelDevKit::MirelDevKitWrapper__",
        "get_reader_writer": "__Remote__tolvane::TolvaneReaderWriter__",
        "get_cluster": "__Remote__tolvane::modules::cluster::Cluster__",
        "get_atis_module": "__Remote__tolvane::modules::atismodule::AtisModule__",
        "get_io_module": "__Remote__mirelDevKit::TolvaneModule__",
    }
    for method, class_name in children.items():
        child = getattr(kit, method)()
        assert type(child).__name__ == class_name, method
        ref, kit_ref = child.get_store_reference(), kit.get_store_reference()
        assert (ref.store_id, ref.obj_id) == (kit_ref.store_id, kit_ref.obj_id)
    assert public(kit.get_board_wrapper()) == WRAPPER_METHODS

    # The model's input handle, by either road, belongs to the server's process.
    handle = json.loads(kit.get_model_sink_node().to_json())["value0"]
    again = json.loads(kit.get_model().get_sink_node().get_input_node().to_json())["value0"]
    assert handle == again and handle["pid"] == server.proc.pid != os.getpid()

    # Brought up as it opened: three register writes, the reset released, the registers reset.
    assert server.ask("module_writes", "KIT-A") == [9, 31, 9, 0, 2, 15]
    assert server.ask("actions", "KIT-A") == [5, 2]

    # A second open is refused with the clash named; the first kit goes on.
    answer = server.ask("open_dev_kit", "KIT-A")
    assert answer.startswith("error: ") and '"MirelDevKit" is in use' in answer
    io = kit.get_io_module()
    io.write_config(1, 2)
    assert until(lambda: [server.ask("module_writes", "KIT-A")], lambda got: got[-1][-2:] == [1, 2])[-1][-2:] == [1, 2]
    # Events written through the chip module reach the chip as its words.
    event = ev.WriteRegisterValue()
    event.layer, event.index, event.data = 1, 2, 3
    io.write([event])
    assert server.ask("await_group_words", "KIT-A", 2, 1)
    assert server.ask("group_words", "KIT-A", 2) == [3 | 2 << 16 | 1 << 22]


def test_a_kit_the_server_holds_is_listed_as_a_fennic_kit_and_opening_that_says_the_board_is_held(board_server):
    server, boards = board_server("kit:KIT-H")
    kit = opened(server, boards, "open_dev_kit", "KIT-H", "MirelDevKit")
    # The two kits share their USB ids, and nothing is opened to tell them apart.
    controller = boards.DeviceController
    (info,) = [i for i in controller.get_unopened_devices() if i.device_type_name == "FennicDevKit"]
    with pytest.raises(RuntimeError) as refused:
        controller.open_device(info, "fennic")
    assert str(refused.value) == \
        "Error claiming interface: the board is already held (opened by this process or by another program)"
    assert controller.get_opened_devices() == []
    io = kit.get_io_module()
    io.write_config(1, 2)
    assert until(lambda: [server.ask("module_writes", "KIT-H")], lambda got: got[-1][-2:] == [1, 2])[-1][-2:] == [1, 2]


def test_without_exactly_one_kit_open_dev_kit_prints_the_line_and_opens_nothing(board_server):
    for kits in ((), ("kit:KIT-1", "kit:KIT-2")):
        server, boards = board_server(*kits)
        assert server.ask("open_dev_kit", "") == "ok"
        assert "Reopening failed to find device" in server.printed
        assert not hasattr(boards, "MirelDevKit")
        ostrel.close_remote_node("boards")
        server.close()


def test_a_configuration_is_parsed_by_the_chip_and_an_invalid_one_raises_its_report(board_server):
    server, boards = board_server("kit:KIT-C")
    model = opened(server, boards, "open_dev_kit", "KIT-C", "MirelDevKit").get_model()

    invalid = cfg.MirelConfiguration()
    for source in (0, 1):
        invalid.cnn_layers[source].destinations[0].enable = True
        invalid.cnn_layers[source].destinations[0].layer = 2
    valid, report = mirel.validate_configuration(invalid)
    assert not valid
    with pytest.raises(RuntimeError) as error:
        model.apply_configuration(invalid)
    assert str(error.value) == report
    assert server.ask("group_words", "KIT-C", 2) == []

    default = cfg.MirelConfiguration()
    model.apply_configuration(default)
    counts = group_counts(ev.mirel_config_to_event(default))
    for group, count in counts.items():
        assert server.ask("await_group_words", "KIT-C", group, count), group
        assert len(server.ask("group_words", "KIT-C", group)) == count


def test_spikes_reach_a_served_counter_and_dvs_events_a_buffer_here(board_server):
    server, boards = board_server("kit:KIT-S")
    kit = opened(server, boards, "open_dev_kit", "KIT-S", "MirelDevKit")
    assert kit.get_model().get_source_node().add_destination(boards.output_counter.get_input_channel())
    assert kit.get_model_source_node().add_destination(boards.stream.get_node_input(0))

    receiver = ostrel.ZMQReceivingNode_vantor.Event()
    buffer = ostrel.BufferSinkNode_vantor_event()
    assert receiver.add_destination(buffer.get_input_channel())
    receiver.set_receiver_endpoint(server.stream)
    # A subscription takes effect some time after it is made: single probes until one comes.
    probe = ostrel._emulation.mirel_dvs_word(True, 127, 127, 9, 0)
    for _ in range(200):
        server.ask("play", "KIT-S", [probe], 0, 1, False)
        if buffer.get_events_blocking(100):
            break
    else:
        pytest.fail("the stream never reached this process")
    until(boards.output_counter.get_count, lambda got: False, timeout=0.5)  # the probes, counted away

    spikes = [ostrel._emulation.mirel_spike_word(i % 9, i % 1024, i % 64, (3 * i) % 64, i) for i in range(3000)]
    server.ask("play", "KIT-S", spikes, 0, 1, False)
    assert sum(until(boards.output_counter.get_count, lambda got: sum(got) >= len(spikes))) == len(spikes)
    assert boards.output_counter.get_count() == 0

    dvs = [(i % 2 == 0, (5 * i) % 128, (11 * i) % 128, 1000 + i) for i in range(2000)]
    server.ask("play", "KIT-S", [ostrel._emulation.mirel_dvs_word(p, y, x, 9, t) for p, y, x, t in dvs], 0, 1, False)
    received = buffer.get_n_events(len(dvs), 20000)
    # The converter keeps the DVS events only: polarity as the feature, source and layer 0.
    assert [(e.source, e.layer, e.y, e.x, e.feature, e.timestamp) for e in received] == [
        (0, 0, y, x, int(p), t) for p, y, x, t in dvs]
    receiver.remove_destination(buffer.get_input_channel())


def test_the_link_is_stepped_by_hand_only_while_it_is_stopped(board_server):
    server, boards = board_server("kit:KIT-L")
    kit = opened(server, boards, "open_dev_kit", "KIT-L", "MirelDevKit")
    wrapper = kit.get_board_wrapper()
    for refused in (kit.read_write, lambda: wrapper.read_tolvane_endpoint(1),
                    lambda: wrapper.write_tolvane_endpoint([0] * 1024)):
        with pytest.raises(RuntimeError, match="stop its reader/writer first"):
            refused()
    kit.stop_reader_writer()
    kit.stop_reader_writer()
    kit.get_io_module().write_config(7, 8)
    until(lambda: [kit.read_write()], lambda got: server.ask("module_writes", "KIT-L")[-2:] == [7, 8])
    assert server.ask("module_writes", "KIT-L")[-2:] == [7, 8]
    assert len(wrapper.read_tolvane_endpoint(8)) == 8192
    with pytest.raises(RuntimeError, match="0 to 1024 blocks"):
        wrapper.read_tolvane_endpoint(1025)
    assert wrapper.set_fx3_led(True) is None
    kit.start_reader_writer()
    kit.start_reader_writer()
    kit.get_io_module().assert_reset()
    assert until(lambda: [server.ask("actions", "KIT-L")], lambda got: got[-1][-1:] == [4])[-1][-1] == 4


def test_the_test_board_opens_by_place_and_drives_its_modules(board_server):
    server, boards = board_server("tb:TB-1")
    bus, address = server.ask("place", "TB-1")
    for place in ((-1, address), (bus, 65536), (65536, address)):
        answer = server.ask("open_mirel_testboard", "TB-1", *place)
        assert answer.startswith("error: ") and "is out of range [0,65535]" in answer
    assert not hasattr(boards, "MirelTestBoard")
    board = opened(server, boards, "open_mirel_testboard", "TB-1", "MirelTestBoard")
    answer = server.ask("open_mirel_testboard", "TB-1")
    assert answer.startswith("error: ") and '"MirelTestBoard" is in use' in answer

    assert type(board).__name__ == DRIVER_CLASS
    assert public(board) == DRIVER_METHODS
    adc, dac = board.get_adc(), board.get_dac()
    assert type(adc).__name__ == "__Remote__tolvane::modules::adc::Adc__"
    assert type(dac).__name__ == "__Remote__tolvane::modules::dac::Dac__"

    # Stepped by hand: the DAC's codes, then the self test's records through read.
    dac.set_channel_values([1.25, 2.5])
    dac.update_channel_values()
    assert until(lambda: [board.read_write() or server.ask("dac_codes", "TB-1")[:2]],
                 lambda got: got[-1] == [32767, 65535])[-1] == [32767, 65535]
    assert dac.get_channel_values() == [1.25, 2.5]
    with pytest.raises(RuntimeError):
        dac.set_channel_values([1.0] * 9)
    assert adc.set_sample_rate(10000) == 10000

    server.ask("set_bist_results", "TB-1", [[3, 4097, 5, 2, 1, 300, 511, 2]])
    board.enable_bist()
    board.start_bist()
    results = until(lambda: board.read_write() or board.read(), lambda got: len(got) >= 1)
    assert [(type(e).__name__, e.layer, e.address, e.block, e.word_part, e.type, e.data, e.expected, e.error_code)
            for e in results] == [("BistValue", 3, 4097, 5, 2, 1, 300, 511, 2)]
    assert server.ask("bist_route_values", "TB-1") == [64, 257]
    assert server.ask("bist_actions", "TB-1") == [240]
    # What the driver and its link let go, as a client reads it: nothing of the records.
    assert (board.dropped_packets(), board.short_words(), board.unread_packets()) == (0, 0, 0)
    link = board.get_link_statistics()
    assert (link.packets_dropped, link.incomplete_packets) == (0, 0) and link.packets_received > 0

    # A configuration is translated and written without validation.
    board.set_config(cfg.MirelConfiguration())
    counts = group_counts(ev.mirel_config_to_event(cfg.MirelConfiguration()))
    written = until(lambda: [board.read_write() or len(server.ask("group_words", "TB-1", 2))],
                    lambda got: got[-1] >= counts[2])
    assert written[-1] == counts[2]
    assert board.configure("/nonexistent/mirel.bit", True) is False


def fifo(directory):
    path = directory / "pipe.bit"
    os.mkfifo(path)
    return str(path)


# A FIFO that nobody writes would hold the server in its open; /dev/zero would grow it by
# about 50 MB a second, without end.
@pytest.mark.parametrize("make", [fifo, lambda directory: "/dev/zero"], ids=["fifo", "zero"])
def test_a_path_that_names_no_bit_file_is_refused_at_once_and_the_server_answers_throughout(board_server, tmp_path,
                                                                                           make):
    server, boards = board_server("tb:TB-F")
    board = opened(server, boards, "open_mirel_testboard", "TB-F", "MirelTestBoard")
    controller = boards.DeviceController
    path = make(tmp_path)
    before = resident_kib(server.proc.pid)
    load = Pending(board.configure, path, True)
    assert isinstance(Pending(controller.get_opened_devices).result(), list), "the controller answers"
    assert load.result() is False
    assert isinstance(Pending(controller.get_unopened_devices).result(), list), "and answers after"
    grown = resident_kib(server.proc.pid) - before
    assert grown < 16 << 10, "the server grew by %d KiB" % grown
    assert server.ask("configurations", "TB-F") == 0


def test_a_load_runs_beside_the_servers_other_elements(board_server, tmp_path):
    server, boards = board_server("tb:TB-W")
    board = opened(server, boards, "open_mirel_testboard", "TB-W", "MirelTestBoard")
    bit = tmp_path / "mirel.bit"
    bit.write_bytes(b"mirel" + bytes([0xFF, 0x55, 0x99]))
    # Once the FPGA is loaded, the board waits for it to settle (5 s) and pulses its reset
    # wire; each pulse waits out the module's silence: the load goes on until it answers again.
    server.ask("silence_wire_ins", "TB-W")
    load = Pending(board.configure, str(bit), False)
    assert wait_until(lambda: server.ask("configurations", "TB-W") == 1)
    assert isinstance(Pending(boards.DeviceController.get_opened_devices).result(), list)
    assert Pending(boards.output_counter.get_count).result() == 0
    assert not load.done(), "the controller and the counter answered while the load ran"
    server.ask("clear_faults", "TB-W")
    assert load.result() is True


def bit_file(directory):
    """A bit file the emulated test board loads."""
    bit = directory / "mirel.bit"
    bit.write_bytes(b"mirel" + bytes([0xFF, 0x55, 0x99]))
    return str(bit)


def reset_between_shots(adc, set_inputs, rounds):
    """A single shot, a reset, a single shot and a read, `rounds` times: each read has the
    second shot's sample alone, numbered from the reset on."""
    for _ in range(rounds):
        set_inputs([1] * 8)
        adc.single_shot()
        adc.reset()
        set_inputs([2] * 8)
        adc.single_shot()
        (sample,) = adc.get_samples()
        assert (sample.sample_number, sample.channel_values) == (0, [2] * 8)


def test_nothing_of_a_shot_before_an_adc_reset_goes_to_the_read_after_it(board_server, tmp_path):
    server, boards = board_server("tb:TB-A")
    board = opened(server, boards, "open_mirel_testboard", "TB-A", "MirelTestBoard")
    assert board.configure(bit_file(tmp_path), True) is True  # the link running
    reset_between_shots(board.get_adc(), lambda values: server.ask("set_adc_inputs", "TB-A", values), 100)


# Each caller's expression answers when its call started (the clock is the machine's, shared by the processes).
STARTED = "(__import__('time').monotonic(), %s)[0]"


# A healthy board's own slow call, a configure (its load pauses 1 s before the FPGA takes the bit file, then the
# FPGA settles for 5 s): callers of that board that come meanwhile, well past the first second of the call, each wait
# their turn behind it, and none is refused for their count, however long the call has run.
@pytest.mark.parametrize("threads, call", [
    (100, "store.MirelTestBoard.get_link_statistics()"),
    (200, "store.MirelTestBoard.get_adc().single_shot(), store.MirelTestBoard.get_adc().get_samples()"),
], ids=["statistics", "samples"])
def test_callers_of_a_test_board_during_its_own_configure_all_wait_their_turn(board_server, tmp_path, threads, call):
    server, boards = board_server("tb:TB-C")
    board = opened(server, boards, "open_mirel_testboard", "TB-C", "MirelTestBoard")
    bit = tmp_path / "mirel.bit"
    bit.write_bytes(b"mirel" + bytes([0xFF, 0x55, 0x99]))
    with CallingClient(server, 70, threads, STARTED % call, once=True) as callers:
        def configure():
            return board.configure(str(bit), True), time.monotonic()

        load = Pending(configure)
        # The FPGA has taken the bit file: the call is in hand and has run for more than a second.
        assert wait_until(lambda: server.ask("configurations", "TB-C") == 1)
        callers.start()
        outcomes = callers.wait_for(threads)
        configured, ended = load.result()
    assert configured is True
    failed = [o for o in outcomes if o[0] != "returned"]
    assert not failed, "%d of %d calls raised: %r" % (len(failed), threads, failed[:3])
    assert max(started for _, _, started in outcomes) < ended, "the calls came after the configure"


def test_the_test_board_runs_a_davis_beside_it(board_server):
    server, boards = board_server("tb:TB-D")
    board = opened(server, boards, "open_mirel_testboard", "TB-D", "MirelTestBoard")
    board.close_davis()
    server.ask("plug_camera", "CAM-TB")
    (info,) = [i for i in boards.DeviceController.get_unopened_devices() if i.serial_number == "CAM-TB"]
    board.open_davis(info)
    assert until(lambda: [server.ask("camera_acquiring", "CAM-TB")], lambda got: got[-1])[-1]
    board.close_davis()
    assert server.ask("camera_acquiring", "CAM-TB") is False
    missing = ostrel.device.DeviceInfo(info)
    missing.usb_device_address = 200
    with pytest.raises(RuntimeError):
        board.open_davis(missing)
    board.start_dvs_plot()
    board.start_dvs_plot()


# After the restart the server's open row opens the other kit (the kits swapped: USB listed them the other
# way round) or this client's kit again (a server program that opens its board at its start).
@pytest.mark.parametrize("reopened", ["KIT-B", "KIT-A"], ids=["the other kit", "the same kit"])
def test_a_kept_proxy_of_the_dev_kit_its_open_row_opened_reaches_only_that_kit_after_a_restart(build_dir, reopened):
    """The server opens its dev kit with open_dev_kit, and this client keeps the kit's proxy and its io
    module's (a hop); the server is killed and started again on its endpoints with `reopened` plugged in, and
    opens it the same way. Where that is the other kit, the kept proxies raise, saying to take the proxy again,
    and nothing they send reaches that kit; where it is the same kit, they drive it again."""
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    server = ScriptServer(SERVER_SCRIPT, "mirel board server", ["kit:KIT-A"], timeout=60)
    again = None
    try:
        boards = mirror(server.pub, server.pull, CLIENT_ID, "boards")
        kit = opened(server, boards, "open_dev_kit", "KIT-A", "MirelDevKit")
        io = kit.get_io_module()
        io.write_config(1, 2)
        assert until(lambda: [server.ask("module_writes", "KIT-A")], lambda got: got[-1][-2:] == [1, 2])[-1][-2:] == [1, 2]
        server.proc.kill()
        server.proc.wait()
        assert wait_until(lambda: not boards.is_open())
        again = started_again(lambda: ScriptServer(SERVER_SCRIPT, "mirel board server", ["kit:" + reopened],
                                                   timeout=60, pub=server.pub, pull=server.pull))
        assert again.ask("open_dev_kit", reopened) == "ok"
        assert wait_until(lambda: boards.is_open() and hasattr(boards, "MirelDevKit"), timeout=30)
        opened_writes = again.ask("module_writes", reopened)
        if reopened == "KIT-B":
            for call in (lambda: io.write_config(5, 6), lambda: kit.get_io_module().write_config(5, 6)):
                with pytest.raises(RuntimeError) as error:
                    call()
                text = str(error.value)
                assert ('element "MirelDevKit" is another one now (serial number KIT-B, where this proxy was made '
                        'for serial number KIT-A' in text and "take the proxy from the mirror again" in text), text
            # Taken again from the mirror, the proxy drives the kit there now, and nothing before it came.
            boards.MirelDevKit.get_io_module().write_config(3, 4)
            writes = until(lambda: [again.ask("module_writes", "KIT-B")], lambda got: got[-1][-2:] == [3, 4])[-1]
            assert writes == opened_writes + [3, 4]
        else:
            io.write_config(5, 6)
            kit.get_io_module().write_config(3, 4)
            writes = until(lambda: [again.ask("module_writes", "KIT-A")], lambda got: got[-1][-2:] == [3, 4])[-1]
            assert writes == opened_writes + [5, 6, 3, 4]
    finally:
        if hasattr(ostrel, "boards"):
            ostrel.close_remote_node("boards")
        for started in (server, again):
            if started is not None and started.proc.poll() is None:
                started.close()


def test_the_boards_open_and_serve_from_a_node_of_this_process_too(build_dir, capfd):
    """The same roads with the device server's node in the client's own process."""
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    emu = ostrel._emulation
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1)
    try:
        node.open_dev_kit()
        assert "Reopening failed to find device\n" in capfd.readouterr().out
        kit_board = emu.plug_fx3_board(0x04B4, 0x5BC1, "KIT-LOCAL", 0)
        test_board = emu.plug_opal_kelly_module(0x151F, 0x0120, "TB-LOCAL")
        node.open_dev_kit()
        with pytest.raises(RuntimeError, match='"MirelDevKit" is in use'):
            node.open_dev_kit()
        with pytest.raises(IndexError, match=r"out of range \[0,65535\]"):
            node.open_mirel_testboard(70000, test_board.device_address())
        node.open_mirel_testboard(test_board.bus_number(), test_board.device_address())

        boards = mirror(node.sender_endpoint(), node.receiver_endpoint(), CLIENT_ID, "local")
        boards.MirelDevKit.get_model().apply_configuration(cfg.MirelConfiguration())
        counts = group_counts(ev.mirel_config_to_event(cfg.MirelConfiguration()))
        assert kit_board.chip().await_group_words(4, counts[4], 20000)
        assert kit_board.chip().await_group_words(2, counts[2], 20000)

        boards.MirelTestBoard.write_route()
        assert until(lambda: [boards.MirelTestBoard.read_write() or test_board.chip().route_values()],
                     lambda got: got[-1] == [64])[-1] == [64]
        ostrel.close_remote_node("local")
    finally:
        del node
        emu.unplug_all()


def test_nothing_of_a_shot_before_an_adc_reset_goes_to_the_read_after_it_on_a_node_of_this_process(build_dir,
                                                                                                     tmp_path):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    emu = ostrel._emulation
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1)
    try:
        test_board = emu.plug_opal_kelly_module(0x151F, 0x0120, "TB-LOCAL-ADC")
        node.open_mirel_testboard(test_board.bus_number(), test_board.device_address())
        board = mirror(node.sender_endpoint(), node.receiver_endpoint(), CLIENT_ID, "local").MirelTestBoard
        assert board.configure(bit_file(tmp_path), True) is True  # the link running
        reset_between_shots(board.get_adc(), test_board.set_adc_inputs, 100)
        ostrel.close_remote_node("local")
    finally:
        del node
        emu.unplug_all()


# A test board whose FPGA's reset wire misses one pulse during its configure (its first wire-in update waits out its
# time-out, the retry goes through): the board answers again within the call, and the configure succeeds. Callers
# of the board that came meanwhile wait their turn behind it as they would without the miss.
def test_callers_of_a_test_board_whose_configure_misses_one_reset_pulse_all_wait_their_turn(board_server, tmp_path):
    server, boards = board_server("tb:TB-M")
    board = opened(server, boards, "open_mirel_testboard", "TB-M", "MirelTestBoard")
    threads = 200
    with CallingClient(server, 71, threads, "store.MirelTestBoard.get_link_statistics()", once=True) as callers:
        load = Pending(board.configure, bit_file(tmp_path), True)
        # The FPGA has taken the bit file and settles: the reset pulse comes next.
        assert wait_until(lambda: server.ask("configurations", "TB-M") == 1)
        server.ask("silence_next_wire_in", "TB-M")
        callers.start()
        outcomes = callers.wait_for(threads, timeout=120)
        assert load.result() is True
    failed = [o for o in outcomes if o[0] != "returned"]
    assert not failed, "%d of %d calls raised: %r" % (len(failed), threads, failed[:3])


# The test board's row dropped_packets (its place among the rows the wire names): a quick row, answered with a u64.
DROPPED_PACKETS_ROW = 23


# Two peers queue 30,000 calls each, in turn, behind the test board's own long call (a configure held until its
# wire-ins answer again), and one of them is killed: while its calls are taken out and answered for nobody, the
# quick calls of another client keep their usual time (erased one at a time from the middle of the queue, as they
# were, they held the whole server 6.5 s), and once the configure ends each call of the peer that stayed gets its own
# answer.
def test_a_client_killed_with_tens_of_thousands_of_queued_calls_holds_up_no_other_client(board_server, tmp_path):
    server, boards = board_server("tb:TB-Q")
    board = opened(server, boards, "open_mirel_testboard", "TB-Q", "MirelTestBoard")
    obj = board.get_store_reference().obj_id
    each, chunk = 30000, 500
    with WirePeer(server.pub, server.pull, 41) as staying, \
            QueueingPeer(server, 42, obj, DROPPED_PACKETS_ROW) as leaving:
        probe = staying.send(obj, DROPPED_PACKETS_ROW)
        assert staying.answers([probe]) == {probe: (RESPONSE, u64(board.dropped_packets()))}, "another row"
        server.ask("silence_wire_ins", "TB-Q")
        load = Pending(board.configure, bit_file(tmp_path), False)
        assert wait_until(lambda: server.ask("configurations", "TB-Q") == 1), "the configure is not in hand"
        sent = []
        for _ in range(each // chunk):
            sent += [staying.send(obj, DROPPED_PACKETS_ROW) for _ in range(chunk)]
            staying.taken_in()
            leaving.queue(chunk)
        listing = boards.DeviceController.get_opened_devices

        def timed(count):
            times = []
            for _ in range(count):
                start = time.monotonic()
                listing()
                times.append(time.monotonic() - start)
            return times

        usual = timed(50)
        leaving.kill()
        times = timed(300)
        assert not load.done(), "the configure ended before the peer was killed"
        server.ask("clear_faults", "TB-Q")
        assert load.result(timeout=60) is True
        answers = staying.answers(sent, timeout=120)
    assert max(times) < 1.0, "a listing took %.3f s after the peer was killed (usually %.4f s)" % (
        max(times), sorted(usual)[len(usual) // 2])
    wrong = [(uuid, answers.get(uuid)) for uuid in sent if answers.get(uuid) != (RESPONSE, u64(0))]
    assert not wrong, "%d of %d calls of the peer that stayed were answered otherwise, as %r" % (len(wrong), len(sent),
                                                                                              wrong[0])
