"""The corvex1 board end to end, the way users run it: a device server (corvex1_server.py,
ostrel.OstrelNode) in its own process with emulated corvex1 boards plugged in and this process
as its client; and the same board held by this process and driven through a mirror of its own
node. The client finds the board, opens it, applies configurations and biases, programs both
FPGA generators and receives the board's spikes, all through the model's proxy and the proxies
it leads to."""
import pathlib
import struct
import time

import pytest
import zmq

import ostrel
from servers import ScriptServer, mirror, mirrored_servers, wait_until
from test_emulation import emulation_built

# Its tests take a minute or more, mostly waiting: under pytest-xdist the file starts before the others.
pytestmark = pytest.mark.long

CLIENT_ID = 9
SERVER_SCRIPT = pathlib.Path(__file__).with_name("corvex1_server.py")
RECORD = struct.Struct("<QQQQII")  # vantor::Event: source, y, x, layer, timestamp, feature

MODEL_METHODS = {"get_configuration", "apply_configuration", "apply_configuration_by_chip",
                 "apply_configuration_by_core", "update_single_parameter", "update_parameter_group",
                 "get_source_node", "get_corvex1_api", "get_poisson_gen", "get_fpga_spike_gen", "get_store_reference"}
SOURCE_METHODS = {"write", "add_destination", "get_store_reference"}
API_METHODS = {"monitor_neuron", "reset_timestamp", "reset_tau_1", "reset_tau_2", "set_tau_2", "get_store_reference"}
POISSON_METHODS = {"get_module_type", "write_poisson_rate_hz", "write_poisson_rates_hz", "get_poisson_rate_hz",
                   "get_poisson_rates_hz", "start", "stop", "is_running", "set_chip_id", "get_store_reference"}
SPIKEGEN_METHODS = {"preload_stimulus", "start", "stop", "is_running", "set_repeat_mode", "get_repeat_mode", "set_isi",
                    "get_isi", "set_isi_multiplier", "get_isi_multiplier", "set_base_addr", "get_base_addr",
                    "set_stim_count", "get_stim_count", "set_variable_isi_mode", "get_module_type",
                    "get_store_reference"}


@pytest.fixture
def board_server(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    yield from mirrored_servers(lambda *boards: ScriptServer(SERVER_SCRIPT, "corvex1 server", boards, timeout=30), "boards", CLIENT_ID)


def public(proxy):
    return {n for n in dir(proxy) if not n.startswith("_")}


def triples(server, serial):
    flat = server.ask("triples", serial)
    return [tuple(flat[i:i + 3]) for i in range(0, len(flat), 3)]


def open_board(store, serial, name="board"):
    infos = [i for i in store.DeviceController.get_unopened_devices() if i.device_type_name == "Corvex1DevKit"]
    (info,) = [i for i in infos if i.serial_number == serial]
    store.DeviceController.open_device(info, name)
    return getattr(store, name)


def spike(chip, core, neuron, timestamp):
    s = ostrel.corvex1.Spike()
    s.chip_id, s.core_id, s.neuron_id, s.timestamp = chip, core, neuron, timestamp
    return s


def test_a_board_is_listed_opened_as_its_proxy_classes_and_closed(board_server):
    server, boards = board_server("CVX-A")
    controller = boards.DeviceController
    (info,) = controller.get_unopened_devices()
    assert (info.device_type_name, info.serial_number, info.daughter_board_num) == ("Corvex1DevKit", "CVX-A", 0)
    assert server.ask("state", "CVX-A") == [-1, False, False, 0]

    model = open_board(boards, "CVX-A")
    assert type(model).__name__ == "__Remote__corvex1::Corvex1Model__"
    assert public(model) == MODEL_METHODS
    held = {"get_source_node": ("__Remote__BasicSourceNode_corvex1_corvex1_event__", SOURCE_METHODS),
            "get_corvex1_api": ("__Remote__corvex1::Corvex1Interface__", API_METHODS),
            "get_poisson_gen": ("__Remote__corvex1::Corvex1PoissonGen__", POISSON_METHODS),
            "get_fpga_spike_gen": ("__Remote__corvex1::Corvex1FpgaSpikeGen__", SPIKEGEN_METHODS)}
    ref = model.get_store_reference()
    for getter, (class_name, methods) in held.items():
        proxy = getattr(model, getter)()
        assert (type(proxy).__name__, public(proxy)) == (class_name, methods)
        assert (proxy.get_store_reference().store_id, proxy.get_store_reference().obj_id) == (ref.store_id, ref.obj_id)
    assert controller.get_unopened_devices() == []

    # Started up while it opened: the first board of the process has library id 0, acquires,
    # and had its chips cleared and its timestamp reset.
    assert server.ask("state", "CVX-A")[:3] == [0, True, True]
    assert triples(server, "CVX-A")[-2:] == [(0, 2, 1), (0, 2, 0)]
    printed = "\n".join(server.printed)
    for line in ("0 Corvex1Wrapper created! libcaer init...", "Clearing chip 3... DONE.", "CORVEX1 timestamp reset."):
        assert line in printed

    controller.close_device("board")
    assert not hasattr(boards, "board")
    assert server.ask("state", "CVX-A")[:3] == [0, False, False]
    assert [i.serial_number for i in controller.get_unopened_devices()] == ["CVX-A"]


def test_configurations_biases_and_generators_through_the_proxies(board_server):
    server, boards = board_server("CVX-A")
    model = open_board(boards, "CVX-A")
    server.ask("clear_triples", "CVX-A")

    # An apply sends the changed entries and prints its line; the model stores the result.
    configuration = model.get_configuration()
    synapse = configuration.chips[2].cores[1].neurons[3].synapses[5]
    synapse.listen_core_id, synapse.listen_neuron_id = 2, 17
    assert model.apply_configuration(configuration) is None
    assert triples(server, "CVX-A") == [(5, 1, 2)]
    assert server.ask("cam", "CVX-A", 2, 259, 5) == [2 * 256 + 17, 2]
    assert "New configuration applied to CORVEX1!" in server.printed
    assert model.get_configuration().chips[2].cores[1].neurons[3].synapses[5].listen_neuron_id == 17
    server.ask("clear_triples", "CVX-A")
    model.apply_configuration(configuration)  # unchanged: nothing goes to the board
    assert triples(server, "CVX-A") == []

    # A refused call reaches the caller with the server's error; nothing was sent.
    with pytest.raises(RuntimeError, match=r"Bad chipId argument \(7\) to getCmdChipId"):
        model.apply_configuration_by_chip(configuration, 7)
    wide = model.get_configuration()
    wide.chips[3].cores[0].neurons[9].destinations[1].dx = 4
    with pytest.raises(RuntimeError, match="chip 3, core 0, neuron 9, destination 1"):
        model.apply_configuration(wide)
    assert triples(server, "CVX-A") == []

    # A bias by name; the parameter object the caller passed stays as it was.
    parameter = ostrel.corvex1.Corvex1Parameter("IF_BUF_P", 3, 80)
    model.update_single_parameter(parameter, 1, 2)
    assert triples(server, "CVX-A") == [(5, 1, 1), (5, 2, triples(server, "CVX-A")[1][2])]
    assert server.ask("bias", "CVX-A", 1, 84)[:3] == [4, 80, 0]
    assert (parameter.coarse_value, parameter.fine_value) == (3, 80)
    with pytest.raises(RuntimeError, match="there is no parameter name called NOPE"):
        model.update_single_parameter(_named("NOPE"), 0, 0)

    # The board interface: chip 7 selects nothing; a value past 16 bits is refused here.
    api = model.get_corvex1_api()
    server.ask("clear_triples", "CVX-A")
    api.monitor_neuron(7, 10)
    api.set_tau_2(0, 0x1234)
    with pytest.raises(TypeError):
        api.set_tau_2(0, 70000)
    assert triples(server, "CVX-A") == [(12, 0, 10), (5, 1, 0), (17, 0x12, 0x34)]

    # The spike generator: stimuli into the FPGA's memory, then started.
    gen = model.get_fpga_spike_gen()
    stimuli = [ostrel.corvex1.FpgaSpikeEvent(15, 255, 3, 100), ostrel.corvex1.FpgaSpikeEvent(1, 0x300, 0, 0)]
    gen.set_base_addr(8)
    gen.preload_stimulus(stimuli)
    assert server.ask("fpga_words", "CVX-A", 8, 2) == [0xFFCF, 0x0031]
    assert gen.get_stim_count() == 1 and gen.get_base_addr() == 8
    with pytest.raises(RuntimeError, match="preloadStimulus needs at least one stimulus event"):
        gen.preload_stimulus([])
    with pytest.raises(RuntimeError, match="stimulus event 0"):
        gen.preload_stimulus([ostrel.corvex1.FpgaSpikeEvent(16, 0, 0, 0)])
    gen.start()
    assert gen.is_running() and server.ask("register", "CVX-A", 16, 0) == 1
    assert int(gen.get_module_type()) == 1

    # The Poisson generator: rates by method and by property.
    poisson, other = model.get_poisson_gen(), model.get_poisson_gen()
    assert int(poisson.get_module_type()) == 0
    poisson.write_poisson_rate_hz(1023, 10.5)
    assert poisson.get_poisson_rate_hz(1023) == 10.5 and server.ask("rate", "CVX-A", 1023) == 10.5
    writes = server.ask("rate_writes", "CVX-A")
    poisson.write_poisson_rates_hz([1.0] * 1024)
    assert server.ask("rate_writes", "CVX-A") == writes + 1024
    with pytest.raises(RuntimeError, match="Rate vector should be 1024"):
        poisson.write_poisson_rates_hz([1.0] * 1023)
    with pytest.raises(RuntimeError, match="not negative"):
        poisson.write_poisson_rate_hz(0, -1.0)
    rates = poisson.get_poisson_rates_hz()
    assert rates.get() == [1.0] * 1024
    rates.set([2.0] * 1024)  # replaces the table, writes nothing
    assert poisson.get_poisson_rate_hz(5) == 2.0
    rates.set([3.0] * 1000)  # of the wrong length: changes nothing
    assert rates.get() == [2.0] * 1024
    assert server.ask("rate_writes", "CVX-A") == writes + 1024
    poisson.start()
    assert other.is_running()


def _named(name):
    parameter = ostrel.corvex1.Corvex1Parameter("IF_DC_P", 1, 1)
    parameter.param_name = name  # the record's setter takes any text; the model refuses it
    return parameter


def test_board_spikes_reach_a_sink_in_the_server_and_the_client(board_server):
    server, boards = board_server("CVX-A")
    model = open_board(boards, "CVX-A")
    source = model.get_source_node()
    g = boards.graph
    select = g.add_filter_node("Corvex1NeuronSelect")  # passes everything until told otherwise
    assert g.add_destination(select, boards.counter.get_input_channel())
    assert source.add_destination(g.get_node_input(select))
    assert g.start()
    assert source.add_destination(boards.stream.get_node_input(0))

    context = zmq.Context()
    subscriber = context.socket(zmq.SUB)
    subscriber.setsockopt(zmq.SUBSCRIBE, b"")
    subscriber.connect(server.stream)
    try:
        probes = 0
        while not subscriber.poll(100):  # until the subscription has reached the stream
            server.ask("emit", "CVX-A", [[3, 3, 255, 1]], 0)
            probes += 1
            assert probes < 200, "the stream never reached the subscriber"
        packets = [[[c % 4, (c // 4) % 4, c, 10 * c] for c in range(start, start + size)]
                   for start, size in ((0, 5), (5, 1), (6, 40))]
        for packet in packets:
            server.ask("emit", "CVX-A", packet, 0)
        expected = []
        for chip, core, neuron, timestamp in (s for p in packets for s in p):
            x = (neuron & 0xF) + 16 * (core & 1) + 32 * (chip & 1)
            y = 63 - neuron // 16 - 16 * (core // 2) - 32 * (chip // 2)
            expected.append((x, y, 1 if core in (0, 3) else 0, timestamp))
        received = []
        while len(received) < len(expected):
            assert subscriber.poll(10000), "got %d of %d events" % (len(received), len(expected))
            _, body = subscriber.recv_multipart()
            for offset in range(0, len(body), RECORD.size):
                source_id, y, x, layer, timestamp, feature = RECORD.unpack_from(body, offset)
                if timestamp != 1:
                    received.append((x, y, feature, timestamp))
        assert received == expected
        total, deadline = 0, time.monotonic() + 20
        while total < probes + len(expected) and time.monotonic() < deadline:
            total += boards.counter.get_count()
        assert total == probes + len(expected)
    finally:
        subscriber.close(0)
        context.term()


def test_with_two_boards_opening_the_second_listed_opens_that_one(board_server):
    server, boards = board_server("CVX-A", "CVX-B")
    listed = [i.serial_number for i in boards.DeviceController.get_unopened_devices()]
    assert listed == ["CVX-A", "CVX-B"]
    open_board(boards, "CVX-B", "second")
    assert server.ask("state", "CVX-B")[1] is True
    assert server.ask("state", "CVX-A")[1] is False


def test_a_process_drives_its_own_board_through_a_mirror_of_its_node(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    emu = ostrel._emulation
    board = emu.plug_corvex1_board("CVX-LOCAL")
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1)
    try:
        local = mirror(node.sender_endpoint(), node.receiver_endpoint(), CLIENT_ID, "own")
        model = open_board(local, "CVX-LOCAL")
        sink = ostrel.BufferSinkNode_corvex1_corvex1_event()
        assert model.get_source_node().add_destination(sink.get_input_channel())

        # The spike generator's stimuli, played back by the board as spikes.
        board.set_playback(True)
        gen = model.get_fpga_spike_gen()
        gen.set_isi(10)
        gen.preload_stimulus([ostrel.corvex1.FpgaSpikeEvent(0b0101, 0x107, 2, 0)])
        gen.start()
        board.emit_spikes([spike(1, 2, 3, 4)], 0)
        events = sink.get_n_events(3, 20000)
        got = [(e.chip_id, e.core_id, e.neuron_id, e.timestamp) for e in events]
        assert got == [(2, 0, 7, 10), (2, 2, 7, 10), (1, 2, 3, 4)]
        local.DeviceController.close_device("board")
        assert not board.is_open()
    finally:
        if hasattr(ostrel, "own"):
            ostrel.close_remote_node("own")
        del node
        emu.unplug_all()


# The README's round: a board opened, its spikes in a sink, its generator stopped, then closed through the
# controller; the board is closed once close_device has returned, every round, also with the calls before it
# still letting the board go on their threads (a loaded machine).
def test_a_board_is_closed_when_close_device_returns(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    emu = ostrel._emulation
    board = emu.plug_corvex1_board("CVX-CLOSE")
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1)
    rounds, still_open = 50, []
    try:
        local = mirror(node.sender_endpoint(), node.receiver_endpoint(), CLIENT_ID, "own")
        (info,) = [i for i in local.DeviceController.get_unopened_devices() if i.serial_number == "CVX-CLOSE"]
        for n in range(rounds):
            local.DeviceController.open_device(info, "board")
            model = local.board
            sink = ostrel.BufferSinkNode_corvex1_corvex1_event()
            assert model.get_source_node().add_destination(sink.get_input_channel())
            board.set_playback(True)
            gen = model.get_fpga_spike_gen()
            gen.preload_stimulus([ostrel.corvex1.FpgaSpikeEvent(1, 5, 0, 0)])
            gen.start()
            assert len(sink.get_n_events(1, 20000)) == 1
            gen.stop()
            assert len(model.get_poisson_gen().get_poisson_rates_hz().get()) == 1024
            local.DeviceController.close_device("board")
            if board.is_open():
                still_open.append(n)
                # The next round opens it again only once it is closed.
                assert wait_until(lambda: not board.is_open(), 20)
            board.set_playback(False)
        assert not still_open, "open after close_device returned in rounds %r of %d" % (still_open, rounds)
    finally:
        if hasattr(ostrel, "own"):
            ostrel.close_remote_node("own")
        del node
        emu.unplug_all()
