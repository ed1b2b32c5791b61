"""The corvex2 boards served end to end, the way users work them: a device server
(corvex2_server.py, ostrel.OstrelNode) in its own process opens an emulated dev board and
stack, and this process, as its client, configures the FPGAs, edits and applies the chips'
configuration and reads back what the chips report, through the boards' and models' proxies."""
import os
import pathlib
import re
import struct
import time

import pytest

import ostrel
from servers import SERVER_ID, Pending, ScriptServer, mirror, resident_kib, wait_until
from test_emulation import emulation_built
from test_wire import ALL_ONES, CALL, REPORT, call_frame, response_frame, text, trailer, u64, wire_peer

CLIENT_ID = 9
SERVER_SCRIPT = pathlib.Path(__file__).with_name("corvex2_server.py")
BOARD_METHODS = {"get_device_type_name", "get_number_of_chips", "configure_opal_kelly", "reset_fpga", "get_model",
                 "set_fpga_corvex2_module_config", "input_interface_write_raw", "input_interface_write_events",
                 "enable_output", "get_output_enable_status", "output_read", "output_packets_dropped",
                 "error_packets_dropped", "short_output_parts", "get_link_statistics", "output_words_dropped",
                 "error_events_dropped", "get_store_reference"}
DEV_METHODS = BOARD_METHODS | {"other_interface_write_events", "calibration_dac_write"}
STACK_METHODS = BOARD_METHODS | {"set_number_of_chips", "grid_bus_write_events"}
MODEL_METHODS = {"reset", "get_config", "set_config", "get_output_events", "set_sadc_sample_period_ms",
                 "get_sadc_sample_period_ms", "get_sadc_values", "get_sadc_value", "get_firing_rates",
                 "get_firing_rate", "get_error_events", "clear_error_queue", "get_store_reference"}
c2 = ostrel.corvex2


@pytest.fixture
def served(build_dir, tmp_path):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    server = ScriptServer(SERVER_SCRIPT, "corvex2 server", ["2"], timeout=60)
    boards = mirror(server.pub, server.pull, CLIENT_ID, "corvex2_boards")
    bit = tmp_path / "corvex2.bit"
    bit.write_bytes(b"header" + bytes([0xFF, 0x55, 0x99, 0xAA, 0x66]))
    yield server, boards, str(bit)
    if hasattr(ostrel, "corvex2_boards"):
        ostrel.close_remote_node("corvex2_boards")
    server.close()


def public(proxy):
    return {n for n in dir(proxy) if not n.startswith("_")}


def until(read, done, timeout=20):
    last = []

    def ready():
        last[:] = [read()]
        return done(last[0])

    wait_until(ready, timeout)
    return last[0]


def test_the_boards_and_their_models_as_proxies(served):
    server, boards, bit = served
    dev, stack = boards.Corvex2DevBoard, boards.Corvex2Stack
    assert public(dev) == DEV_METHODS
    assert public(stack) == STACK_METHODS
    assert type(dev).__name__ == "__Remote__corvex2::Corvex2DevBoard__"
    assert type(stack).__name__ == "__Remote__corvex2::Corvex2Stack__"
    assert dev.__kestrum_proxy_object__ is True
    assert dev.get_device_type_name() == "CORVEX2 DevBoard"
    assert stack.get_device_type_name() == "CORVEX Stack"
    assert dev.get_number_of_chips() == 1
    assert stack.get_number_of_chips() == 2, "the count the server opened it with"
    assert stack.set_number_of_chips(3) is False
    assert dev.configure_opal_kelly(bit) is True
    assert stack.configure_opal_kelly(bit) is True
    model = dev.get_model()
    assert public(model) == MODEL_METHODS
    assert type(model).__name__ == "__Remote__corvex2::Corvex2Model__"
    assert public(stack.get_model()) == MODEL_METHODS
    # Each get_model is a new proxy of the one model, reached through the board.
    other = dev.get_model()
    assert other is not model
    ref = lambda proxy: (proxy.get_store_reference().store_id, proxy.get_store_reference().obj_id)  # noqa: E731
    assert ref(other) == ref(dev)
    assert model.set_sadc_sample_period_ms(2.0) == 2.0
    assert other.get_sadc_sample_period_ms() == 2.0
    # The SADC rate group sends nothing; a module configuration mask sets every bus's enable.
    assert dev.set_fpga_corvex2_module_config(c2.Corvex2ModuleConfigGroup.SadcRateCalc,
                                              c2.Corvex2ModuleConfigName.ENABLE_MASK, 3) is None
    dev.set_fpga_corvex2_module_config(c2.Corvex2ModuleConfigGroup.Global, c2.Corvex2ModuleConfigName.ENABLE_MASK,
                                       0x84)
    assert [dev.get_output_enable_status(c2.BusId(b)) for b in range(8)] == [b in (2, 7) for b in range(8)]
    dev.enable_output(c2.BusId.II, True)
    assert [dev.get_output_enable_status(c2.BusId(b)) for b in range(8)] == [b in (1, 2, 7) for b in range(8)]
    # 2 ms is 201600 = 0x31380 cycles; nothing between it and the mask.
    writes = until(lambda: server.ask("module_register_writes", "dev"), lambda v: len(v) >= 8)
    assert writes == [0xE000, 0x0003, 0xE001, 0x1380, 0, 0x84, 0, 0x86]
    assert dev.output_read() == []
    with pytest.raises(TypeError):
        dev.calibration_dac_write(-1)


def test_a_configuration_edited_and_applied_lands_in_the_chip(served):
    server, boards, bit = served
    dev = boards.Corvex2DevBoard
    assert dev.configure_opal_kelly(bit)
    model = dev.get_model()
    config = model.get_config()
    synapse = config.chips[0].cores[1].neurons[3].synapses[5]
    synapse.tag = 77
    synapse.weight = [True, False, True, False]
    config.chips[0].cores[2].neurons[9].latch_ho_active = True
    assert model.set_config(config) is True
    cam = until(lambda: server.ask("cam", "dev", 0, 1, 3, 5), lambda v: v != -1)
    assert cam & 0x7FF == 77
    assert (cam >> 11) & 0x3C == 0b0101 << 2, "the weight bits of the synapse configuration"
    assert until(lambda: server.ask("latched", "dev", 0, 2, 14), lambda v: v == [9]) == [9]
    counts = server.ask("word_counts", "dev")
    assert counts[0] == 65536 and counts[1] == 4096 and counts[2] == 4096 and counts[3] == 64

    # The same configuration again sends nothing.
    assert model.set_config(config) is True
    assert model.reset(c2.ResetType.LogicReset, 1) is True
    assert until(lambda: server.ask("resets", "dev"), lambda v: v == [1, 0]) == [1, 0]
    assert server.ask("word_counts", "dev") == counts


def test_an_invalid_edit_is_refused_with_its_report_on_the_servers_standard_error(served):
    server, boards, bit = served
    model = boards.Corvex2DevBoard.get_model()
    config = model.get_config()
    config.chips[0].cores[0].neurons[17].synapses[5].tag = 5000
    config.chips[0].cores[1].neurons[0].destinations[2].tag = 2048
    assert model.set_config(config) is False
    assert server.ask("stderr", "dev").splitlines() == [
        "Chip 0 core 0, neuron 17, synapse 5: Tag must be in [0,2047]. Actual: 5000",
        "Chip 0 core 1, neuron 0, destination 2: Tag must be in [0,2047]. Actual: 2048"]
    assert server.ask("word_counts", "dev") == [0] * 9
    assert model.get_config().chips[0].cores[0].neurons[17].synapses[5].tag == 0, "nothing stored"


def test_read_outs_events_output_enables_and_resets(served):
    server, boards, bit = served
    dev, stack = boards.Corvex2DevBoard, boards.Corvex2Stack
    assert dev.configure_opal_kelly(bit) and stack.configure_opal_kelly(bit)
    model = dev.get_model()
    assert model.set_sadc_sample_period_ms(0.5) == 0.5
    assert model.get_sadc_sample_period_ms() == 0.5
    server.ask("set_sadc_values", "dev", 0, list(range(100, 164)))
    dev.enable_output(c2.BusId.sADC, True)
    assert dev.get_output_enable_status(c2.BusId.sADC) is True
    assert list(until(lambda: model.get_sadc_values(0), lambda v: list(v) == list(range(100, 164)))) == \
        list(range(100, 164))
    assert model.get_sadc_value(0, 63) == 163
    server.ask("send_output_words", "dev", [1, 2, 3])
    assert until(model.get_output_events, lambda v: v) == [1, 2, 3]
    server.ask("send_error_events", "dev", [0x0504030201])
    assert until(model.get_error_events, lambda v: v) == [0x0504030201]

    dev.other_interface_write_events(c2.BusId.N, [0xFFFFFFFF, 7])
    dev.input_interface_write_events(0, [5, 6])
    assert until(lambda: server.ask("event_words", "dev"), lambda v: len(v) == 4) == [0x7FFFFFFF, 7, 0x20000005, 6]
    dev.calibration_dac_write(0x1234)
    assert until(lambda: server.ask("dac_codes", "dev"), lambda v: v) == [0x1234]
    assert dev.output_read() == []

    stack_model = stack.get_model()
    rates = [1000 + i for i in range(64)]
    server.ask("send_firing_rates", "stack", 1, 2, 3, rates)
    assert until(lambda: stack_model.get_firing_rate(1, 2, 192), lambda v: v == 1000) == 1000
    assert list(stack_model.get_firing_rates(1, 2))[192:] == rates
    stack.grid_bus_write_events([5, 9])
    assert until(lambda: server.ask("event_words", "stack"), lambda v: v) == [0x40000005, 9]
    assert stack_model.reset(c2.ResetType.PowerCycle, 0b10) is True
    assert until(lambda: server.ask("resets", "stack"), lambda v: v) == [3, 2]
    assert stack_model.reset(c2.ResetType.PowerCycle, 0b100) is False, "a chip the stack was not opened with"


def test_the_stacks_chip_count_holds_and_a_shorter_configuration_writes_nothing(served):
    server, boards, bit = served
    stack = boards.Corvex2Stack
    assert stack.configure_opal_kelly(bit)
    model = stack.get_model()
    config = model.get_config()
    assert len(config.chips) == 2
    short = c2.Corvex2Configuration()
    assert model.set_config(short) is False
    assert model.set_config(config) is True
    assert until(lambda: server.ask("chip_words", "stack", 1), lambda v: v > 74000) > 74000
    assert server.ask("chip_words", "stack", 2) == 0


def test_a_failing_call_raises_at_once_and_the_next_one_is_served(served):
    server, boards, bit = served
    stack = boards.Corvex2Stack
    started = time.monotonic()
    with pytest.raises(RuntimeError, match="chip < numberOfChips"):
        stack.input_interface_write_raw(5, [1])
    with pytest.raises(RuntimeError, match="events.size"):
        stack.grid_bus_write_events([1])
    assert time.monotonic() - started < 5, "answered, not timed out"
    assert stack.get_number_of_chips() == 2
    assert server.ask("open_again", "dev") is not None
    assert boards.Corvex2DevBoard.get_number_of_chips() == 1, "the first board keeps working"


@pytest.mark.runs_alone
def test_every_write_to_an_unplugged_board_raises_naming_the_row_its_caller_called(served):
    server, boards, bit = served
    for name, board in (("dev", boards.Corvex2DevBoard), ("stack", boards.Corvex2Stack)):
        assert board.configure_opal_kelly(bit) is True
        model = board.get_model()
        config = model.get_config()
        assert model.set_config(config) is True
        config.chips[0].cores[1].neurons[3].synapses[5].tag = 77  # one word to write
        server.ask("unplug", name)
        writes = [("input_interface_write_raw", 1, lambda: board.input_interface_write_raw(0, [1, 2])),
                  ("enable_output", 1, lambda: board.enable_output(c2.BusId.sADC, True)),
                  ("set_fpga_corvex2_module_config", 1,
                   lambda: board.set_fpga_corvex2_module_config(c2.Corvex2ModuleConfigGroup.Global,
                                                                c2.Corvex2ModuleConfigName.ENABLE_MASK, 1)),
                  ("set_config", 1, lambda: model.set_config(config)),
                  ("reset", 1, lambda: model.reset(c2.ResetType.ConfigReset, 1)),
                  ("set_sadc_sample_period_ms", 1, lambda: model.set_sadc_sample_period_ms(2.0))]
        if name == "dev":
            writes.append(("calibration_dac_write", 2, lambda: board.calibration_dac_write(7)))
        for row, module, write in writes:
            head = "^The %s call to module %d did not reach the board: " % (row, module)
            with pytest.raises(RuntimeError, match=head):
                write()
        statistics = board.get_link_statistics()
        assert statistics.packets_lost >= len(writes) and statistics.failed_reads > 0


def fifo(directory):
    path = directory / "pipe.bit"
    os.mkfifo(path)
    return path


def above_the_largest_bit_file(directory):
    path = directory / "over.bit"
    with open(path, "wb") as file:
        file.truncate((64 << 20) + 1)  # takes no room on the disk
    return path


# What a client may name in place of a bit file, made in its directory, and why it is refused:
# a FIFO that nobody writes would hold the server in its open, /dev/zero would grow it without
# end, and a file above the largest bit file (64 MiB) would be read whole.
REFUSED_PATHS = {
    "fifo": (fifo, "is not a regular file"),
    "zero": (lambda directory: "/dev/zero", "is not a regular file"),
    "over": (above_the_largest_bit_file, "is larger than 67108864 bytes"),
}
# What the server may grow by while it refuses them (the reading of /dev/zero grew it by
# about 50 MB a second).
RSS_TOLERANCE_KIB = 16 << 10


@pytest.mark.parametrize("kind", sorted(REFUSED_PATHS))
def test_a_path_that_names_no_bit_file_is_refused_at_once_and_the_server_answers_throughout(served, tmp_path, kind):
    server, boards, bit = served
    make, reason = REFUSED_PATHS[kind]
    path = str(make(tmp_path))
    controller = boards.DeviceController
    before = resident_kib(server.proc.pid)
    for board in (boards.Corvex2DevBoard, boards.Corvex2Stack):
        load = Pending(board.configure_opal_kelly, path)
        assert isinstance(Pending(controller.get_opened_devices).result(), list), "the controller answers"
        assert load.result() is False
    assert isinstance(Pending(controller.get_unopened_devices).result(), list), "and answers after"
    grown = resident_kib(server.proc.pid) - before
    assert grown < RSS_TOLERANCE_KIB, "the server grew by %d KiB" % grown
    assert server.ask("configurations", "dev") == server.ask("configurations", "stack") == 0
    logged = server.ask("stderr", "dev")
    assert logged.count('the bit file "%s" is refused: it %s' % (path, reason)) == 2, logged
    # Both boards still load a bit file.
    assert boards.Corvex2DevBoard.configure_opal_kelly(bit) is True
    assert boards.Corvex2Stack.configure_opal_kelly(bit) is True


# What a peer that reaches the server's PULL port may send, and the line the server refuses
# each with. The calls name a caller that takes nothing, so that their error answers go nowhere.
JUNK = {
    "three frames": ([b"1", b"x", b"y"], "message of more than two frames dropped"),
    "no message": ([b"1", struct.pack("<i", 99) + b"junk"], "message dropped: "),
    "no such object": ([b"1", call_frame(999, CALL, 0, u64(8) + text("junk-call"))],
                       "call to object 999 of node 1 refused: "),
    "no such command": ([b"1", response_frame(SERVER_ID, 99, u64(0))], "answer with unknown command 99 dropped"),
    "cut short": ([b"1", response_frame(SERVER_ID, 99, b"")], "message dropped on node 1: "),
}
# The server's limit of each such line: a burst, then this many a second.
LINE_BURST, LINES_PER_SECOND = 20, 5
LEFT_OUT = re.compile(r"; (\d+) lines? like this one (?:were|was) left out before it$")


def log_messages(log):
    """The messages of the server's log lines ("12:00:00,000 WARN category: message")."""
    return [line.split(": ", 1)[1] for line in log.splitlines() if ": " in line]


def taken_in(push, sub, tag, timeout=60):
    """Asks for the store's content and waits for the answer: the server has taken in all that
    this peer sent before."""
    push.send_multipart([b"1", call_frame(ALL_ONES, REPORT, 0, trailer(tag))])
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if sub.poll(100) and sub.recv_multipart()[1][24:].startswith(text(tag)):
            return
    pytest.fail("the server did not answer %s within %g s" % (tag, timeout))


def test_what_a_peer_sends_grows_the_servers_log_by_a_bounded_amount(served):
    server, boards, bit = served
    # A path of megabytes of control bytes: refused on its length, in one line that shows 200 bytes of it.
    start = len(server.ask("stderr", "dev"))
    assert boards.Corvex2DevBoard.configure_opal_kelly("\x1b" * (4 << 20)) is False
    logged = server.ask("stderr", "dev")[start:]
    assert len(logged) < 2048, "the log grew by %d bytes" % len(logged)
    assert log_messages(logged) == ['the bit file "%s... (4194304 bytes)" is refused: it has a path longer than 4095 '
                                    'bytes' % ("\\x1b" * 200)]

    with wire_peer(server.pub, server.pull, 7) as (push, sub):
        # A burst of junk frames: each kind's line goes out a burst's worth, then a few a second.
        before = len(server.ask("stderr", "dev"))
        sent = dict.fromkeys(JUNK, 0)
        started = time.monotonic()
        for _ in range(400):
            for kind, (frames, _) in JUNK.items():
                push.send_multipart(frames)
                sent[kind] += 1
        taken_in(push, sub, "after the burst")
        took = time.monotonic() - started
        burst = log_messages(server.ask("stderr", "dev")[before:])
        for kind, (_, line) in JUNK.items():
            assert any(m.startswith(line) for m in burst), "no line for %s: %s" % (kind, burst[:8])
        most = len(JUNK) * (LINE_BURST + 2 * (LINES_PER_SECOND * (took + 1) + 1))
        assert len(burst) <= most, "%d lines for %d frames in %.1f s" % (len(burst), sum(sent.values()), took)
        assert sum(map(len, burst)) <= most * 1100, "each line shows at most 200 bytes of a peer's text"

        # Each kind's next line let through, once the limit lets it, ends with the count of
        # the lines left out before it: the lines shown and counted are all the frames sent.
        def account():
            shown, counted = dict.fromkeys(JUNK, 0), dict.fromkeys(JUNK, 0)
            for message in log_messages(server.ask("stderr", "dev")[before:]):
                kind = next((k for k, (_, line) in JUNK.items() if message.startswith(line)), None)
                if kind is None:
                    continue
                shown[kind] += 1
                left_out = LEFT_OUT.search(message)
                counted[kind] += int(left_out.group(1)) if left_out else 0
            return shown, counted

        open_kinds = set(JUNK)

        def all_accounted():
            for kind in open_kinds:
                push.send_multipart(JUNK[kind][0])
                sent[kind] += 1
            taken_in(push, sub, "probe")
            shown, counted = account()
            for kind in list(open_kinds):
                if counted[kind] > 0 and shown[kind] + counted[kind] == sent[kind]:
                    open_kinds.discard(kind)
            return not open_kinds

        assert wait_until(all_accounted, 60), (open_kinds, account(), sent)
    assert boards.Corvex2DevBoard.configure_opal_kelly(bit) is True, "and the board still loads a bit file"


@pytest.mark.parametrize("name, plug, other", [("Corvex2DevBoard", "dev", "Corvex2Stack"),
                                               ("Corvex2Stack", "stack", "Corvex2DevBoard")])
def test_a_load_runs_beside_the_servers_other_elements(served, name, plug, other):
    server, boards, bit = served
    # Once the FPGA is loaded, the board pulses its reset wire, and each pulse waits out the
    # module's silence (2 s a try): the load goes on until the module answers again.
    server.ask("silence_wire_ins", plug)
    load = Pending(getattr(boards, name).configure_opal_kelly, bit)
    assert until(lambda: server.ask("configurations", plug), lambda n: n == 1) == 1
    assert isinstance(Pending(boards.DeviceController.get_opened_devices).result(), list)
    assert Pending(getattr(boards, other).get_device_type_name).result()
    assert not load.done(), "the controller and the other board answered while the load ran"
    server.ask("clear_faults", plug)
    assert load.result() is True


def test_the_process_holding_the_boards_drives_them_through_a_mirror_of_its_own_node(build_dir, tmp_path):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    emu = ostrel._emulation
    plug = emu.plug_opal_kelly_module(0x151F, 0x012B, "LOCAL-CVX2")
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", SERVER_ID)
    try:
        node.open_corvex2_dev_board(plug.bus_number(), plug.device_address())
        boards = mirror(node.sender_endpoint(), node.receiver_endpoint(), 22, "local_corvex2")
        bit = tmp_path / "local.bit"
        bit.write_bytes(b"local" + bytes([0xFF, 1]))
        board = boards.Corvex2DevBoard
        assert board.configure_opal_kelly(str(bit))
        model = board.get_model()
        config = model.get_config()
        config.chips[0].cores[0].neurons[1].synapses[2].tag = 33
        assert model.set_config(config)
        assert until(lambda: plug.chip().cam(0, 0, 1, 2), lambda v: v != -1) & 0x7FF == 33
        ostrel.close_remote_node("local_corvex2")
    finally:
        del node
        plug.unplug()
