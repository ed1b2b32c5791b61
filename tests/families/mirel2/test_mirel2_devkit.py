"""The mirel2 dev kit end to end, the way users run it: a device server (mirel2_kit_server.py,
ostrel.OstrelNode) in its own process with emulated mirel2 dev kits plugged in, and this
process as its client, which finds the kit, opens it, configures the chip, sets and measures
its rails, receives the chip's events and closes the kit, all through the mother board's
proxy and the proxies it leads to."""
import array
import json
import os
import threading
import time

import pytest

import ostrel
from ostrel.mirel2 import configuration as cfg
from ostrel.mirel2 import event as ev
from event_helpers import NO_OBJECT, made_at
from mirel2_kits import kit_servers
from servers import OtherClient, check_calls_go_on_while_writes_wait, check_reads_after_late_replies

# Its tests take a minute or more, mostly waiting: under pytest-xdist the file starts before the others.
pytestmark = pytest.mark.long

CLIENT_ID = 8
KIT_CLASS = "__Remote__motherBoard::MotherBoard_mirel2_mirel2_daughter_board__"
KIT_METHODS = {"program_fpga", "reset_fpga", "write_flash", "read_flash", "erase_flash", "read_tolvane_endpoint",
               "write_tolvane_endpoint", "program_fpga_from_flash", "start_reader_writer", "stop_reader_writer",
               "read_write", "get_daughter_board", "get_link_statistics", "get_store_reference"}
BOARD_METHODS = {"get_model", "get_model_sink_node", "get_model_source_node", "get_io_module", "set_vdd_io",
                 "set_vdd_ram", "set_vdd_logic", "set_vdd_pixel_digital", "set_vdd_pixel_analog", "init_adc",
                 "measure_io_power", "measure_ram_power", "measure_logic_power", "measure_pixel_digital_power",
                 "measure_pixel_analog_power", "read_power", "dropped_packets", "get_store_reference"}


@pytest.fixture
def kit_server(build_dir):
    yield from kit_servers(build_dir, CLIENT_ID, timeout=30)


def opened(kits, name="kit"):
    """Opens the one mirel2 dev kit the server offers; its proxy, once the store has reported it."""
    (info,) = [i for i in kits.DeviceController.get_unopened_devices() if i.device_type_name == "Mirel2DevKit"]
    kits.DeviceController.open_device(info, name)
    return getattr(kits, name)  # the store's content update comes before the call's answer


def public(proxy):
    return {n for n in dir(proxy) if not n.startswith("_")}


def until(read, done, timeout=20):
    """Gathers what read() returns until done(gathered) holds or the time is up."""
    gathered, deadline = [], time.monotonic() + timeout
    while not done(gathered) and time.monotonic() < deadline:
        more = read()
        if isinstance(more, list):
            gathered.extend(more)
        else:
            gathered.append(more)
        if not done(gathered):
            time.sleep(0.01)
    return gathered


def latest(server, command, serial, expected, *arguments):
    """What the server answers once it is the expected answer, or its last answer when it never becomes it: a
    call returns once its packets are queued, and the board takes them a moment later."""
    return until(lambda: [server.ask(command, serial, *arguments)], lambda got: got[-1:] == [expected])[-1]


def dac_code(server, serial, channel, expected):
    return latest(server, "dac_code", serial, expected, channel)


def test_the_kit_is_listed_opened_as_its_proxy_classes_and_closed(kit_server):
    server, kits = kit_server("KIT-A", "TB-1:126")
    controller = kits.DeviceController
    listed = controller.get_unopened_devices()
    # The test board of the same USB ids is its own type; the discoverers go by name.
    assert [(i.device_type_name, i.serial_number, i.daughter_board_num) for i in listed] == [
        ("Mirel2DevKit", "KIT-A", 1), ("TestBoard", "TB-1", 1)]

    kit = opened(kits)
    assert type(kit).__name__ == KIT_CLASS
    assert public(kit) == KIT_METHODS
    assert [i.serial_number for i in controller.get_unopened_devices()] == ["TB-1"]
    (entry,) = controller.get_opened_devices()
    assert (entry.name, entry.device_info.serial_number) == ("kit", "KIT-A")

    board = kit.get_daughter_board(0)
    assert type(board).__name__ == "__Remote__mirel2::Mirel2DaughterBoard__"
    assert public(board) == BOARD_METHODS
    assert type(board.get_model()).__name__ == "__Remote__mirel2::Mirel2Model__"
    assert type(board.get_io_module()).__name__ == "__Remote__mirel2::TolvaneModule__"
    assert type(board.get_model_source_node()).__name__ == "__Remote__BasicSourceNode_mirel2_event_output_event__"
    ref, board_ref = kit.get_store_reference(), board.get_store_reference()
    assert (ref.store_id, ref.obj_id) == (board_ref.store_id, board_ref.obj_id)

    # Powered up while it opened: the chip module got the supplies, its clock and a reset.
    assert latest(server, "actions", "KIT-A", [0]) == [0]
    assert server.ask("module_writes", "KIT-A") == [1, 16, 1, 31, 50, 1]
    assert [server.ask("dac_code", "KIT-A", channel) for channel in range(5)] == [0, 451, 32, 901, 2028]

    controller.close_device("kit")
    assert not hasattr(kits, "kit")
    assert [i.serial_number for i in controller.get_unopened_devices()] == ["KIT-A", "TB-1"]
    # Opened again under another name, it powers up again.
    opened(kits, "again").get_daughter_board(0).set_vdd_io(2.0)
    assert latest(server, "actions", "KIT-A", [0, 0]) == [0, 0]
    assert dac_code(server, "KIT-A", 0, 2804) == 2804


def test_a_configuration_is_applied_through_the_daughter_boards_model(kit_server):
    server, kits = kit_server("KIT-C")
    model = opened(kits).get_daughter_board(0).get_model()

    invalid = cfg.MirelConfiguration()
    invalid.cnn_layers[2].destinations[1].pooling = 3
    with pytest.raises(RuntimeError) as error:
        model.apply_configuration(invalid)
    assert str(error.value) == ostrel.mirel2.validate_configuration(invalid)[1]

    default = cfg.MirelConfiguration()
    model.apply_configuration(default)
    assert server.ask("await_input_events", "KIT-C", 321)
    expected = ev.mirel_configuration_to_event(default)
    assert len(expected) == 321
    assert server.ask("input_events", "KIT-C") == [str(e) for e in expected]


def test_rails_are_set_and_their_power_read_through_the_daughter_board(kit_server):
    server, kits = kit_server("KIT-R")
    server.ask("adc_sample", "KIT-R", 79, 3, 0x7000)  # the ram rail's input of the core's ADC
    board = opened(kits).get_daughter_board(0)

    board.set_vdd_io(1.8)
    board.set_vdd_logic(1)  # an int goes as a float
    assert dac_code(server, "KIT-R", 0, 3739) == 3739
    assert dac_code(server, "KIT-R", 2, 1352) == 1352
    with pytest.raises(RuntimeError, match="Vdd io of 3 V is out of the DAC's range"):
        board.set_vdd_io(3.0)
    with pytest.raises(TypeError):
        board.set_vdd_ram("1.2")
    board.set_vdd_ram(1.25)
    assert dac_code(server, "KIT-R", 1, 226) == 226
    # The reference, four rails, then the three taken: nothing of the refused ones.
    writes = server.ask("i2c_writes", "KIT-R", 72)
    assert writes[5:] == [[0x30, 0xE9, 0xB0], [0x32, 0x54, 0x80], [0x31, 0x0E, 0x20]]
    assert len(writes) == 8

    assert board.read_power() == []
    board.init_adc()
    board.measure_io_power()
    board.measure_ram_power()
    readings = until(board.read_power, lambda got: len(got) >= 4)
    assert [(type(m).__name__, m.channel) for m in readings] == [
        ("CurrentMeasurement", 0), ("PowerMeasurement", 0), ("CurrentMeasurement", 1), ("PowerMeasurement", 1)]
    assert readings[0].value == pytest.approx(-0.0025)
    assert readings[1].value == pytest.approx(-0.0025 * 1.8)
    assert readings[2].value == pytest.approx(0.0003875)
    assert readings[3].value == pytest.approx(0.0003875 * 1.25)  # at the rail voltage last set
    readings[3].value = 5.0  # a copy: the next reading is the server's own
    assert board.read_power() == []
    assert board.dropped_packets() == 0, "no queue of the board overflowed"


def test_a_reading_whose_reply_never_comes_raises_and_the_next_one_works(kit_server):
    server, kits = kit_server("KIT-Q")
    board = opened(kits).get_daughter_board(0)
    board.measure_io_power()
    assert len(board.read_power()) == 2, "the reading waits for the reply it asked for"
    assert server.ask("remove_i2c_slave", "KIT-Q", 0x4E)  # the io rail's ADC goes silent
    board.measure_io_power()  # sent: the board's I2C master takes it
    with pytest.raises(RuntimeError, match="ADS1119 at I2C address 0x4e: 1 of 1 replies did not come"):
        board.read_power()
    assert board.read_power() == [], "the missing reply is no longer awaited"
    assert server.ask("restore_i2c_slave", "KIT-Q", 0x4E)  # back, as it was
    board.measure_io_power()
    assert len(board.read_power()) == 2, "the ADC answers again"


IO_ADC = 0x4E  # the io rail's ADC; its input AIN0, single-ended, is multiplexer code 3
CORE_ADC = 0x4F  # the core rails' ADC; its AIN0 (code 3) reads the ram rail


def io_reading(code, volts=2.5):
    """What read_power gives for one io rail reading of this code (at the rail's voltage)."""
    return rail_reading(0, code, volts)


def rail_reading(channel, code, volts):
    """What read_power gives for one reading of this code on a rail other than logic."""
    current = (code * 3.3 / 32768 - 2.5) / 1000
    return [("CurrentMeasurement", channel, pytest.approx(current)),
            ("PowerMeasurement", channel, pytest.approx(current * volts))]


def test_every_power_reading_after_late_replies_is_its_own_requests(kit_server):
    server, kits = kit_server("KIT-L")
    kit = opened(kits)
    board = kit.get_daughter_board(0)
    board.init_adc()  # converting continuously: a reading is of the value in force when its request arrives
    codes = iter(range(0x4000, 0x8000, 0x111))  # a new value for each request

    def measure():
        """An io and a ram rail reading, each of a new value: a read that raises on the io rail's ADC
        gives up the ram rail's too."""
        io, ram = next(codes), next(codes)
        server.ask("adc_sample", "KIT-L", IO_ADC, 3, io)
        server.ask("adc_sample", "KIT-L", CORE_ADC, 3, ram)
        board.measure_io_power()
        board.measure_ram_power()
        return io, ram

    def read():
        return [(type(m).__name__, m.channel, m.value) for m in board.read_power()]

    def expected(codes):
        io, ram = codes
        return io_reading(io) + rail_reading(1, ram, 1.2)

    check_reads_after_late_replies(server, "KIT-L", kit, measure, read, expected, "ADS1119 at I2C address 0x4e")
    assert board.dropped_packets() == 0


def test_a_reading_after_more_measurements_than_an_adc_keeps_has_the_newest_and_counts_the_rest(kit_server):
    """Four threads ask for more io rail readings than its ADC keeps while nothing reads them, the
    chip streaming its words meanwhile: the oldest are given up with their replies and counted in
    dropped_packets, and the reading has the newest, each the ADC's value, without waiting for a reply
    that was let go or saying that the board did not answer. The link is stopped while they are asked
    for, and the reading comes once the replies past the bound are in."""
    server, kits = kit_server("KIT-B")
    kit = opened(kits)
    board = kit.get_daughter_board(0)
    board.init_adc()
    server.ask("adc_sample", "KIT-B", IO_ADC, 3, 0x6000)
    server.ask("play", "KIT-B", [ostrel._emulation.mirel2_spike_word(0, i, 1, 2, 0) for i in range(256)], 0, 0, False)
    kept, extra, threads = 4096, 300, 4

    def adc_drops():
        every = board.dropped_packets()
        return every - min(every, board.get_io_module().dropped_packets())

    kit.stop_reader_writer()
    callers = [threading.Thread(target=lambda: [board.measure_io_power() for _ in range((kept + extra) // threads)])
               for _ in range(threads)]
    for caller in callers:
        caller.start()
    for caller in callers:
        caller.join()
    kit.start_reader_writer()
    assert until(lambda: [adc_drops()], lambda got: got and got[-1] >= extra)[-1] >= extra
    readings = [(type(m).__name__, m.channel, m.value) for m in board.read_power()]
    assert readings == io_reading(0x6000) * kept
    server.ask("stop_output", "KIT-B")
    assert until(lambda: [adc_drops()], lambda got: got and got[-1] == extra)[-1] == extra
    assert board.read_power() == []


def streamed_here(server, serial):
    """The server's stream into a buffer of this process: (receiver, buffer), once a probe spike of the kit
    (timestamp 0) has come through. A subscription takes effect some time after it is made: single probes
    until one comes."""
    receiver = ostrel.ZMQReceivingNode_vantor.Event()
    buffer = ostrel.BufferSinkNode_vantor_event()
    assert receiver.add_destination(buffer.get_input_channel())
    receiver.set_receiver_endpoint(server.stream)
    probe = ostrel._emulation.mirel2_spike_word(8, 1023, 63, 63, 0)
    for _ in range(200):
        server.ask("play", serial, [probe], 0, 1, False)
        if buffer.get_events_blocking(100):
            return receiver, buffer
    pytest.fail("the stream never reached this process")


def test_the_chips_spikes_reach_a_counter_on_the_server_and_a_buffer_here(kit_server):
    server, kits = kit_server("KIT-S")
    board = opened(kits).get_daughter_board(0)
    model = board.get_model()
    # Two roads to one source node: the daughter board's and the model's.
    assert model.get_source_node().add_destination(kits.output_counter.get_input_channel())
    assert board.get_model_source_node().add_destination(kits.stream.get_node_input(0))

    # The server's stream into a buffer of this process.
    receiver, buffer = streamed_here(server, "KIT-S")
    kits.output_counter.get_count()  # the probes: every one sent has reached it, and the count restarts

    spikes = [(i % 9, i % 1024, i % 64, (7 * i) % 64, 1000 + i) for i in range(5000)]
    words = [ostrel._emulation.mirel2_spike_word(*s) for s in spikes]
    server.ask("play", "KIT-S", words, 0, 1, False)
    received = buffer.get_n_events(len(spikes), 20000)
    assert [(e.source, e.layer, e.feature, e.y, e.x, e.timestamp) for e in received] == [
        (0, layer, feature, y, x, stamp) for layer, feature, y, x, stamp in spikes]
    assert sum(until(kits.output_counter.get_count, lambda got: sum(got) >= len(spikes))) == len(spikes)


def test_wiring_run_again_adds_nothing_and_every_spike_is_counted_and_streamed_once(kit_server):
    """A client started again runs its set-up's wiring again on the board the server still has
    open: the destinations already there are not added again, so nothing is counted or streamed
    twice; the channel the stream's graph reads goes back on its own."""
    server, kits = kit_server("KIT-R")
    board = opened(kits).get_daughter_board(0)
    wirings = [lambda: board.get_model_source_node().add_destination(kits.output_counter.get_input_channel()),
               lambda: board.get_model_source_node().add_destination(kits.stream.get_node_input(0)),
               lambda: board.get_model().get_source_node().add_destination(kits.stream.get_node_input(0))]
    # The third wires the same source node as the second: listed already, it is a destination.
    assert [wire() for wire in wirings] == [True, True, True]
    assert [wire() for wire in wirings] == [True, True, True], "a wiring run again changes nothing"

    receiver, buffer = streamed_here(server, "KIT-R")
    assert receiver.add_destination(buffer.get_input_channel()), "listed already"
    # The probes (timestamp 0): every one sent has reached the counter, whose count restarts.
    kits.output_counter.get_count()

    def streamed():
        return streamed_spikes(buffer)

    spikes = [(i % 9, i % 1024, i % 64, (7 * i) % 64, 1000 + i) for i in range(100)]
    server.ask("play", "KIT-R", [ostrel._emulation.mirel2_spike_word(*s) for s in spikes], 0, 1, False)
    assert until(streamed, lambda got: len(got) >= len(spikes)) == spikes
    assert sum(until(kits.output_counter.get_count, lambda got: sum(got) >= len(spikes))) == len(spikes)
    # One more spike after them: had anything come twice, it would be in before it.
    last = (1, 2, 3, 4, 5000)
    server.ask("play", "KIT-R", [ostrel._emulation.mirel2_spike_word(*last)], 0, 1, False)
    assert until(streamed, lambda got: len(got) >= 1) == [last]
    assert sum(until(kits.output_counter.get_count, lambda got: sum(got) >= 1)) == 1
    assert buffer.get_dropped_events() == 0 and receiver.get_dropped_events() == 0


def streamed_spikes(buffer):
    """The spikes of the stream that reached the buffer since it was last read, but for the probes (timestamp 0)."""
    return [(e.layer, e.feature, e.y, e.x, e.timestamp) for e in buffer.get_events() if e.timestamp != 0]


def spikes_past_the_new_node(server, serial, buffer, wire_own, count):
    """The chip's spikes, every one seen in the stream here (so past the model's source node and whatever it
    lists), then the new node wired by its own handle (wire_own) and one spike more: what the node's counter
    (count) counts by the time it has seen something. The spikes before its own wiring are in first if they
    reached it."""
    spikes = [(i % 9, i % 1024, i % 64, (7 * i) % 64, 1000 + i) for i in range(50)]
    server.ask("play", serial, [ostrel._emulation.mirel2_spike_word(*s) for s in spikes], 0, 1, False)
    assert until(lambda: streamed_spikes(buffer), lambda got: len(got) >= len(spikes)) == spikes
    assert wire_own() is True
    last = (1, 2, 3, 4, 5000)
    server.ask("play", serial, [ostrel._emulation.mirel2_spike_word(*last)], 0, 1, False)
    assert until(lambda: streamed_spikes(buffer), lambda got: len(got) >= 1) == [last]
    return sum(until(count, lambda got: sum(got) >= 1))


def with_a_removed_node(kit_server, serial, boxed_between=0):
    """A kit server whose kit's model source node streams here, and the handle of a node of its served graph
    that was removed: (server, mirror, the source node's proxy, the stream's receiver here and the buffer it
    feeds, that handle, where the node's input was in the server). The server then boxes and revokes
    `boxed_between` handles at that address, as that many nodes made and removed there would."""
    server, kits = kit_server(serial)
    source = opened(kits).get_daughter_board(0).get_model_source_node()
    assert source.add_destination(kits.stream.get_node_input(0))
    receiver, buffer = streamed_here(server, serial)
    removed = kits.graph.add_filter_node("Mirel2MemberSelect")
    stale = kits.graph.get_node_input(removed)
    at = pointer_in(server, stale)
    assert server.ask("cycle_handles_at", serial, NO_OBJECT, 2) is True
    assert kits.graph.remove(removed)
    assert server.ask("cycle_handles_at", serial, at, boxed_between) is True
    return server, kits, source, (receiver, buffer), (stale, at)


def pointer_in(server, handle):
    """Where a live channel handle of the server's points, in the server."""
    return server.ask("handle_pointer", "", handle.to_json())


def test_an_old_handle_of_a_served_graphs_node_reaches_not_the_node_made_at_its_address(kit_server):
    """The kit's model source node, through the server's proxy, given the handle of a served graph's node that
    was removed: the node of the same type made next, which the server's allocator puts at its address, gets
    none of the chip's spikes."""
    server, kits, source, (receiver, buffer), (stale, at) = with_a_removed_node(kit_server, "KIT-H")
    g = kits.graph
    node = made_at(at, lambda: g.add_filter_node("Mirel2MemberSelect"),
                   lambda n: pointer_in(server, g.get_node_input(n)))
    assert g.add_destination(node, kits.output_counter.get_input_channel())
    kits.output_counter.get_count()  # the probes did not come this way; the count starts here
    assert g.start()
    try:
        assert source.add_destination(stale) is False
        counted = spikes_past_the_new_node(server, "KIT-H", buffer, lambda: source.add_destination(
            g.get_node_input(node)), kits.output_counter.get_count)
    finally:
        g.stop()
    assert counted == 1, "only the spike after the node's own wiring reached it"


@pytest.mark.parametrize("boxed_between", [0, (1 << 19) - 1], ids=["next", "2^19 later"])
def test_a_removed_nodes_handle_kept_by_one_client_reaches_not_another_clients_node(kit_server, boxed_between):
    """Client X (this process) removes its node A of the served graph and keeps A's handle; client Y then makes
    B, which the server's allocator puts where A was, and wires it to its own counter, next or after as many
    handles were boxed there as a server that lives for days while its clients rebuild their pipelines
    makes. X's kept handle, given to the kit's source node and to the graph's remove_destination, reaches
    nothing of Y's."""
    server, kits, source, (receiver, buffer), (kept, at) = with_a_removed_node(kit_server, "KIT-Y", boxed_between)
    g = kits.graph
    with OtherClient(server.pub, server.pull, CLIENT_ID + 11) as other:
        def by_y(expression):
            other.call(expression)
            word, value = other.outcome()
            assert word == "returned", (expression, value)
            return value

        b = made_at(at, lambda: by_y("store.graph.add_filter_node('Mirel2MemberSelect')"),
                    lambda n: pointer_in(server, g.get_node_input(n)))
        upstream = by_y("store.graph.add_filter_node('Mirel2MemberSelect')")
        assert by_y("store.graph.connect(%d, %d)" % (upstream, b)) is True
        assert by_y("store.graph.add_destination(%d, store.output_counter.get_input_channel())" % b) is True
        by_y("store.output_counter.get_count()")  # the probes did not come this way; the count starts here
        with pytest.raises(RuntimeError, match="^Cannot remove destination!$"):  # the server's ValueError
            g.remove_destination(upstream, kept)
        assert by_y("store.graph.start()") is True
        try:
            assert source.add_destination(kept) is False
            counted = spikes_past_the_new_node(
                server, "KIT-Y", buffer, lambda: by_y("store.kit.get_daughter_board(0).get_model_source_node()"
                                                      ".add_destination(store.graph.get_node_input(%d))" % upstream),
                lambda: by_y("store.output_counter.get_count()"))
        finally:
            by_y("store.graph.stop()")
    assert counted == 1, "only the spike after Y's own wiring reached Y's node"


def test_the_flash_takes_bytes_and_buffers_as_it_takes_a_list_of_ints(kit_server):
    server, kits = kit_server("KIT-F")
    kit = opened(kits)
    data = [0, 5, 0x80, 0xFF] * 64 + [7]  # 257 bytes: more than a flash page
    forms = [list, bytes, bytearray, lambda d: memoryview(bytes(d)), lambda d: array.array("B", d)]
    kit.erase_flash(4)
    for n, form in enumerate(forms):
        kit.write_flash(form(data), 4 * 65536 + 1000 * n + 100)
    for n, form in enumerate(forms):
        assert kit.read_flash(len(data) + 2, 4 * 65536 + 1000 * n + 99) == [0xFF] + data + [0xFF], form


def test_the_mother_boards_calls_and_the_walks_the_server_refuses(kit_server):
    server, kits = kit_server("KIT-W")
    kit = opened(kits)
    with pytest.raises(RuntimeError, match="^Daughter board id exceeds the limit.$"):
        kit.get_daughter_board(1).init_adc()  # the proxy itself is made here, without a message
    for slot in (256, -1):
        with pytest.raises(TypeError):
            kit.get_daughter_board(slot)

    with pytest.raises(RuntimeError, match="stop its reader/writer first"):
        kit.read_write()
    kit.stop_reader_writer()
    kit.read_write()
    assert len(kit.read_tolvane_endpoint(2)) == 2048
    with pytest.raises(RuntimeError, match="0 to 1024 blocks"):
        kit.read_tolvane_endpoint(5000)
    kit.start_reader_writer()
    kit.start_reader_writer()

    kit.erase_flash(3)
    kit.write_flash([5, 6, 7], 3 * 65536)
    assert kit.read_flash(3, 3 * 65536) == [5, 6, 7]
    assert kit.read_flash(0, 0) == []
    with pytest.raises(TypeError):
        kit.write_flash([256], 0)

    for bad in ("\x05", array.array("b", [-1]), [5, "6"]):  # text, signed bytes, a list with no int
        with pytest.raises(TypeError):
            kit.write_flash(bad, 0)

    board = kit.get_daughter_board(0)
    # The model's input handle, by either road, belongs to the server's process.
    handle = json.loads(board.get_model_sink_node().to_json())["value0"]
    again = json.loads(board.get_model().get_sink_node().get_input_node().to_json())["value0"]
    assert handle == again and handle["pid"] == server.proc.pid != os.getpid()

    # A daughter board proxy goes on without the mother board's proxy.
    del kit, kits.kit
    board.set_vdd_pixel_analog(0.9)
    assert dac_code(server, "KIT-W", 4, 1802) == 1802
    # Through the chip module: one more reset reaches the chip.
    board.get_io_module().reset_all()
    assert latest(server, "actions", "KIT-W", [0, 0]) == [0, 0]


def describe(info, **changes):
    copy = ostrel.device.DeviceInfo(info)
    for name, value in changes.items():
        setattr(copy, name, value)
    return copy


def test_a_forged_description_through_the_controllers_proxy_opens_nothing(kit_server):
    server, kits = kit_server("KIT-F", "TB-1:126")
    controller = kits.DeviceController
    kit_info, test_board = controller.get_unopened_devices()
    refused = [
        # The test board, described as a kit.
        (describe(test_board, device_type_name="Mirel2DevKit"),
         r"^No Mirel2DevKit found at Bus 256 Device %d Mirel2DevKit that could be opened$"
         % test_board.usb_device_address),
        (describe(kit_info, usb_device_address=99), "^No Mirel2DevKit found at Bus 256 Device 99 "),
        (describe(kit_info, daughter_board_num=2), "does not match the device found there"),
        (describe(kit_info, device_type_name="Mirel2DevKit\nFATAL forged line"), "^Device builder missing for"),
    ]
    for info, error in refused:
        with pytest.raises(RuntimeError, match=error):
            controller.open_device(info, "forged")
    # Names that no mirror could show are refused before the kit powers up.
    for name in ("", "is_open", "__class__", "2kits", "a kit"):
        with pytest.raises(RuntimeError, match="name"):
            controller.open_device(kit_info, name)
    assert controller.get_opened_devices() == []
    assert not hasattr(kits, "forged")
    assert server.ask("actions", "KIT-F") == []
    assert [i.serial_number for i in controller.get_unopened_devices()] == ["KIT-F", "TB-1"]
    # The genuine description still opens.
    assert opened(kits).get_daughter_board(0).read_power() == []


def test_calls_across_an_unplug_raise_and_the_link_statistics_show_the_loss(kit_server):
    server, kits = kit_server("KIT-U")
    kit = opened(kits)
    board = kit.get_daughter_board(0)
    module = board.get_io_module()
    board.set_vdd_io(1.8)
    statistics = kit.get_link_statistics()
    assert type(statistics).__name__ == "LinkStatistics"
    assert statistics.packets_sent > 0 and statistics.packets_lost == 0 and statistics.failed_writes == 0

    unplugged = threading.Event()
    outcomes = []  # (began after the unplug, error text or None) per call

    def caller():
        while True:
            late = unplugged.is_set()
            try:
                board.set_vdd_io(1.8)
            except RuntimeError as e:
                outcomes.append((late, str(e)))
                return
            outcomes.append((late, None))

    callers = [threading.Thread(target=caller) for _ in range(3)]
    for thread in callers:
        thread.start()
    until(lambda: len(outcomes), lambda got: got[-1:] and got[-1] >= 30)
    assert server.ask("unplug", "KIT-U") is True
    unplugged.set()
    for thread in callers:
        thread.join(60)
    assert not any(thread.is_alive() for thread in callers)
    errors = [text for _, text in outcomes if text is not None]
    assert len(errors) == 3 and all("did not reach the board" in text for text in errors), errors
    assert not [1 for late, text in outcomes if late and text is None], "a call begun after the unplug returned"

    for call in (lambda: board.set_vdd_io(2.0), board.measure_io_power, board.init_adc, module.reset_all,
                 module.reset_logic, lambda: module.write_config(1, 31)):
        with pytest.raises(RuntimeError, match="did not reach the board"):
            call()
    after = kit.get_link_statistics()
    assert after.failed_writes > 0 and after.packets_lost > 0 and after.failed_reads > 0


def test_a_board_plugged_where_an_open_one_was_unplugged_is_offered_and_opens(kit_server):
    server, kits = kit_server("KIT-OLD")
    controller = kits.DeviceController
    opened(kits, "old")
    assert controller.get_unopened_devices() == []
    server.ask("unplug", "KIT-OLD")
    (old,) = controller.get_opened_devices()
    assert server.ask("plug", "KIT-NEW") == old.device_info.usb_device_address  # the same place

    (fresh,) = controller.get_unopened_devices()
    assert fresh.serial_number == "KIT-NEW"
    controller.open_device(fresh, "new")
    assert [(o.name, o.device_info.serial_number) for o in controller.get_opened_devices()] == [("new", "KIT-NEW")]
    assert not hasattr(kits, "old")
    kits.new.get_daughter_board(0).set_vdd_io(2.0)
    assert dac_code(server, "KIT-NEW", 0, 2804) == 2804


# Writing rows of the kit that wait until their packets reached the board, as another client calls them.
WAITING_WRITES = ["store.kit.get_daughter_board(0).get_io_module().write_config(1, 31)",
                  "store.kit.get_daughter_board(0).get_io_module().reset_all()",
                  "store.kit.get_daughter_board(0).get_io_module().power_on()",
                  "store.kit.get_daughter_board(0).get_io_module().set_in_out_interface_clk_rate(1000000)",
                  "store.kit.get_daughter_board(0).set_vdd_io(1.8)"]


def test_a_write_waiting_on_a_silent_board_holds_up_no_other_clients_call(kit_server):
    server, kits = kit_server("KIT-S")
    module = opened(kits).get_daughter_board(0).get_io_module()
    with OtherClient(server.pub, server.pull, CLIENT_ID + 10) as other:
        check_calls_go_on_while_writes_wait(server, "KIT-S", other, WAITING_WRITES, kits.output_counter.get_count)
        # The board answers again: so do its rows, for either client.
        other.call("store.kit.get_daughter_board(0).get_io_module().write_config(1, 31)")
        assert other.outcome() == ("returned", None)
    module.reset_all()
