"""Device records, the device-server node and the device controller's proxy.

End to end the way users run it: a device server (ostrel.OstrelNode) started from
Python in its own process (device_server.py) with emulated test boards plugged in, and
this process as its client, through setup_local_node, open_remote_node and the
controller's proxy. The test boards are FX3 boards of a board type that only the test
build registers ("TestBoard", tests/fixtures/TestBoard.hpp).
"""
import json
import pathlib
import select
import struct
import subprocess
import sys
import threading
import time

import pytest
import zmq

import ostrel
from ostrel import device
from servers import mirror as mirror_store, resident_kib
from test_emulation import emulation_built

SERVER_ID = 1
CLIENT_ID = 6
TEST_BOARD_CHIP_SET_ID = 0x7E
SERVER_SCRIPT = pathlib.Path(__file__).with_name("device_server.py")
# A subscriber that never reads used to stop every answer to a client after about 32,000
# to 35,000 of them (its queue and the socket buffers full).
CALLS_PAST_FULL_QUEUES = 45000


# ---- local classes of the records -------------------------------------------------------

DEVICE_INFO_CAST_ERRORS = [
    # (property, refused value, end of the error text)
    ("usb_bus_number", -1, "(unsigned int), integer bounds [0,4294967295]"),
    ("usb_bus_number", 2 ** 32, "(unsigned int), integer bounds [0,4294967295]"),
    ("usb_device_address", -1, "(unsigned int), integer bounds [0,4294967295]"),
    ("logic_version", 2 ** 31, "(int), integer bounds [-2147483648,2147483647]"),
    ("logic_version", -2 ** 31 - 1, "(int), integer bounds [-2147483648,2147483647]"),
    ("daughter_board_num", 256, "(unsigned char), integer bounds [0,255]"),
    ("daughter_board_num", "1", "(unsigned char), integer bounds [0,255]"),
]


@pytest.mark.parametrize("name,value,expected", DEVICE_INFO_CAST_ERRORS)
def test_device_info_refuses_values_outside_its_members_bounds(name, value, expected):
    info = device.DeviceInfo("SN", 3, 4, 5, "Board")
    info.daughter_board_num = 2
    before = info.to_json()
    with pytest.raises(TypeError) as error:
        setattr(info, name, value)
    assert str(error.value) == str(type(value)) + " could not be casted to expected type " + expected
    assert info.to_json() == before


def test_device_info_five_value_constructor_takes_32_bit_signed_numbers():
    assert device.DeviceInfo("SN", 2 ** 31 - 1, 0, -2 ** 31, "B").usb_bus_number == 2 ** 31 - 1
    for bad in ((2 ** 31, 0, 0), (0, -2 ** 31 - 1, 0), (0, 0, 2 ** 31)):
        with pytest.raises(TypeError):
            device.DeviceInfo("SN", *bad, "B")


# ---- the device-server node in this process -------------------------------------------

def test_ostrel_node_is_a_top_level_class_with_its_methods():
    assert ostrel.OstrelNode.__module__ == "ostrel"
    assert not issubclass(ostrel.OstrelNode, ostrel.iris.NodeInterface)
    methods = ["get_corvex2_dev_board_vid_and_pid", "open_corvex2_dev_board", "get_corvex2_stack_vid_and_pid",
               "open_corvex2_stack", "open_mirel_testboard", "open_dev_kit", "sender_endpoint", "receiver_endpoint"]
    assert all(callable(getattr(ostrel.OstrelNode, m)) for m in methods)
    assert not hasattr(ostrel.OstrelNode, "to_json")


def test_a_node_on_ports_of_the_systems_choice_reports_them_and_its_board_ids():
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 11)
    try:
        endpoints = (node.sender_endpoint(), node.receiver_endpoint())
        assert all(e.startswith("tcp://127.0.0.1:") and not e.endswith("*") for e in endpoints)
        assert endpoints[0] != endpoints[1]
        assert node.get_corvex2_dev_board_vid_and_pid() == (5407, 299)
        assert node.get_corvex2_stack_vid_and_pid() == (5407, 304)
        # Its endpoints are taken: a second node cannot bind them.
        with pytest.raises(RuntimeError):
            ostrel.OstrelNode(endpoints[0], "tcp://127.0.0.1:*", 12)
    finally:
        del node


def test_serve_takes_what_the_type_lists_file_as_served_and_refuses_the_rest():
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 14)
    try:
        served = {"graph": ostrel.graph.EventFilterGraph(),
                  "dvs": ostrel.EventCounterSink_camera_event_dvs_event()}
        refs = {node.serve(name, value).obj_id for name, value in served.items()}
        assert len(refs) == len(served)
        # On a list as both, yet not served.
        with pytest.raises(TypeError, match="cannot be served"):
            node.serve("vantor", ostrel.EventCounterSink_vantor_event())
        doc = ostrel.OstrelNode.serve.__doc__
        assert all(name in doc for name in ("graph::EventFilterGraph", "EventCounterSink_camera_event_dvs_event"))
    finally:
        del node


@pytest.fixture
def emulation(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    yield ostrel._emulation
    ostrel._emulation.unplug_all()


def test_every_open_row_runs_its_familys_opener_and_opens_nothing_where_no_board_is(emulation, capfd):
    # A row without an opener is refused ("<row>: <board> is not supported by this build"; OstrelNodeTest.cpp).
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 13)
    try:
        node.open_dev_kit()
        assert capfd.readouterr().out == "Reopening failed to find device\n"
        for open_row in (lambda: node.open_mirel_testboard(1, 2), lambda: node.open_corvex2_dev_board(1, 2),
                         lambda: node.open_corvex2_stack(1, 2, 1)):
            with pytest.raises(Exception) as error:
                open_row()
            assert "not supported by this build" not in str(error.value)
    finally:
        del node


# ---- a device server in its own process ----------------------------------------------------

def start_device_server(*serials):
    """device_server.py with one emulated test board per serial number: (process, pub, pull)."""
    # Unbuffered: a line read must not take the next one out of select's sight.
    proc = subprocess.Popen([sys.executable, str(SERVER_SCRIPT), str(SERVER_ID), *serials],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    while True:
        ready, _, _ = select.select([proc.stdout], [], [], 20)
        line = proc.stdout.readline().split() if ready else []
        if not line:
            proc.kill()
            proc.wait()
            pytest.fail("the device server did not start")
        if line[0] == b"ready":
            return proc, line[1].decode(), line[2].decode()


@pytest.fixture
def device_server(build_dir):
    """Starts servers on demand; each must close cleanly, with whatever boards are open."""
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    started = []

    def start(*serials):
        started.append(start_device_server(*serials))
        return started[-1]

    yield start
    for proc, _, _ in started:
        proc.stdin.close()
        try:
            assert proc.wait(timeout=20) == 0
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


def mirror(server):
    _, pub, pull = server
    return mirror_store(pub, pull, CLIENT_ID, "devices")


@pytest.fixture
def close_mirror():
    yield
    if hasattr(ostrel, "devices"):
        ostrel.close_remote_node("devices")


def elements(devices):
    return sorted(n for n, v in vars(devices).items()
                  if hasattr(v, "__kestrum_proxy_object__") and not isinstance(v, type))


def serials(infos):
    return [i.serial_number for i in infos]


def test_a_server_without_boards_holds_only_the_controller_and_finds_nothing(device_server, close_mirror):
    devices = mirror(device_server())
    assert elements(devices) == ["DeviceController"]
    controller = devices.DeviceController
    assert type(controller).__name__ == "__Remote__device::DeviceController__"
    ref = controller.get_store_reference()
    assert (ref.store_id, ref.obj_id) == (SERVER_ID, 0)
    assert controller.get_unopened_devices() == []
    assert controller.get_opened_devices() == []


def test_boards_are_listed_opened_served_and_closed(device_server, close_mirror):
    devices = mirror(device_server("TB-1", "TB-2"))
    controller = devices.DeviceController

    found = controller.get_unopened_devices()
    assert all(type(i) is device.DeviceInfo for i in found)
    assert serials(found) == ["TB-1", "TB-2"]
    assert [(i.usb_bus_number, i.device_type_name, i.daughter_board_num) for i in found] == [(256, "TestBoard", 1)] * 2
    assert str(found[0]) == "Bus 256 Device %d TestBoard" % found[0].usb_device_address

    opened = controller.open_device(found[0], "board")
    assert type(opened) is device.OpenedDevice
    assert opened.name == "board" and opened.device_info.to_json() == found[0].to_json()
    # The store's content update is in before the answer.
    assert elements(devices) == ["DeviceController", "board"]
    board = devices.board
    assert type(board).__name__ == "__Remote__fixtures::TestBoard__"
    assert board.get_serial_number() == "TB-1"
    assert board.get_chip_set_id() == TEST_BOARD_CHIP_SET_ID  # asked of the board over USB

    assert serials(controller.get_unopened_devices()) == ["TB-2"]
    listed = controller.get_opened_devices()
    assert [(o.name, o.device_info.serial_number) for o in listed] == [("board", "TB-1")]

    assert controller.close_device("board") is None
    assert elements(devices) == ["DeviceController"]
    assert serials(controller.get_unopened_devices()) == ["TB-1", "TB-2"]
    assert controller.close_device("board") is None
    assert controller.get_opened_devices() == []

    # Closed means released: the board opens again, under another name too.
    assert controller.open_device(found[0], "again").name == "again"
    assert devices.again.get_serial_number() == "TB-1"


def test_names_in_use_are_refused_and_bring_no_second_board_up(device_server, close_mirror):
    devices = mirror(device_server("TB-1", "TB-2"))
    controller = devices.DeviceController
    first, second = controller.get_unopened_devices()
    controller.open_device(first, "board")

    with pytest.raises(RuntimeError, match="^There is a device called board opened: Bus 256 Device"):
        controller.open_device(second, "board")
    with pytest.raises(RuntimeError, match="^Name: DeviceController is already used by other element in the store!"):
        controller.open_device(second, "DeviceController")
    # The refused board was never claimed: it is still offered, and the first keeps its name.
    assert serials(controller.get_unopened_devices()) == ["TB-2"]
    assert devices.board.get_serial_number() == "TB-1"

    # The open board under its own name answers its entry.
    again = controller.open_device(first, "board")
    assert (again.name, again.device_info.serial_number) == ("board", "TB-1")
    assert [o.name for o in controller.get_opened_devices()] == ["board"]
    # "board" stays open: the server must close it when it closes.


def with_changes(info, **changes):
    copy = device.DeviceInfo(info)
    for name, value in changes.items():
        setattr(copy, name, value)
    return copy


def test_a_failed_open_raises_its_text_and_leaves_the_board_unopened(device_server, close_mirror):
    devices = mirror(device_server("TB-1"))
    controller = devices.DeviceController
    (board,) = controller.get_unopened_devices()
    failures = [
        (with_changes(board, device_type_name="usb"), "^Device builder missing for: usb$"),
        # Cut to 16 bits this bus would be the board's own: refused, not narrowed.
        (with_changes(board, usb_bus_number=board.usb_bus_number + 0x10000), "^USB bus number 65792 of .* out of range"),
        (with_changes(board, usb_device_address=board.usb_device_address + 0x10000), "^USB device address"),
        (with_changes(board, usb_device_address=99), "^No TestBoard found at Bus 256 Device 99 TestBoard that could be "
                                                     "opened$"),
    ]
    for info, error in failures:
        with pytest.raises(RuntimeError, match=error):
            controller.open_device(info, "board")
    assert controller.get_opened_devices() == []
    assert serials(controller.get_unopened_devices()) == ["TB-1"]
    assert elements(devices) == ["DeviceController"]


def test_an_error_answered_for_megabytes_of_a_callers_text_shows_200_bytes_of_it_and_its_length(device_server,
                                                                                                close_mirror):
    server = device_server("TB-1")
    devices = mirror(server)
    controller = devices.DeviceController
    (board,) = controller.get_unopened_devices()
    size = 30 << 20
    controls, control_shown = "\x01" * size, "\\x01" * 200 + "... (%d bytes)" % size
    letters, letters_shown = "__" + "a" * (size - 4) + "__", "__" + "a" * 198 + "... (%d bytes)" % size
    cases = [
        (lambda: controller.open_device(device.DeviceInfo(), controls),
         'A device name must be a Python identifier (letters, digits and _, not starting with a digit): "%s"'
         % control_shown),
        (lambda: controller.open_device(board, letters),
         'The device name "%s" is reserved by the store\'s Python mirror' % letters_shown),
        (lambda: controller.open_device(with_changes(board, device_type_name=letters), "board"),
         "Device builder missing for: %s" % letters_shown),
    ]
    before = resident_kib(server[0].pid, "VmHWM") / 1024
    for _ in range(3):
        for call, expected in cases:
            with pytest.raises(RuntimeError) as raised:
                call()
            answered = str(raised.value)
            assert len(answered) < 1000, "%d bytes answered" % len(answered)
            assert answered == expected
    # What the server holds at its peak: the calls' own megabytes a few times over, not
    # an answer of four times as many per call.
    grown = resident_kib(server[0].pid, "VmHWM") / 1024 - before
    assert grown < 250, "the server's peak memory grew by %.0f MB" % grown
    assert controller.get_opened_devices() == []


def test_the_controller_proxy_takes_only_a_local_device_info(device_server, close_mirror):
    devices = mirror(device_server("TB-1"))
    controller = devices.DeviceController
    (board,) = controller.get_unopened_devices()
    state = json.loads(board.to_json())["value0"]
    for wrong in (state, controller, None, "TB-1"):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            controller.open_device(wrong, "board")
    with pytest.raises(TypeError):
        controller.open_device(board)
    with pytest.raises(TypeError):
        controller.close_device(5)
    # Nothing reached the server.
    assert controller.get_opened_devices() == []
    assert not hasattr(devices, "board")


# ---- the controller's calls on the wire, from outside ----------------------------------

CALL, RESPONSE, REPORT, CONTENT_UPDATE = 2, 3, 6, 9
ALL_ONES = 2 ** 64 - 1


def u64(value):
    return struct.pack("<Q", value)


def text(value):
    data = value.encode()
    return u64(len(data)) + data


def device_info_bytes(serial, bus, address, logic_version, type_name, daughter_boards):
    return text(serial) + struct.pack("<IIi", bus, address, logic_version) + text(type_name) + bytes(
        [daughter_boards])


def call_frame(obj_id, index, payload, uuid, command=CALL):
    header = struct.pack("<QQQIQ", 0, SERVER_ID, obj_id, command, index)
    payload += u64(CLIENT_ID) + text(uuid)
    return struct.pack("<i", 2) + header + u64(len(payload)) + payload


def response_frame(command, payload):
    return struct.pack("<iQIQ", 3, CLIENT_ID, command, len(payload)) + payload


def element(obj_id, type_name, name, status):
    return u64(SERVER_ID) + u64(obj_id) + text(type_name) + text(name) + struct.pack("<I", status)


def test_controller_calls_carry_the_documented_payloads(device_server):
    _, pub, pull = device_server("W-1")
    context = zmq.Context()
    push, sub = context.socket(zmq.PUSH), context.socket(zmq.SUB)
    try:
        for socket in (push, sub):
            socket.setsockopt(zmq.LINGER, 0)
        push.connect(pull)
        sub.connect(pub)
        sub.setsockopt(zmq.SUBSCRIBE, str(CLIENT_ID).encode())

        def receive():
            """The next message, past answers to content requests sent while the subscription was on its way."""
            while True:
                assert sub.poll(10000), "no answer"
                frames = sub.recv_multipart()
                if not frames[1][24 + 8:].startswith(b"report-"):
                    return frames

        # Ask for the content until the subscription has reached the server (it also
        # makes this peer an observer of the store).
        for attempt in range(100):
            push.send_multipart([b"1", call_frame(ALL_ONES, 0, b"", "report-%03d" % attempt, REPORT)])
            if sub.poll(100):
                answer = sub.recv_multipart()
                break
        else:
            pytest.fail("no content from the device server")
        assert answer[1].endswith(u64(1) + element(0, "device::DeviceController", "DeviceController", 2))
        me = str(CLIENT_ID).encode()

        def call(index, payload, uuid):
            push.send_multipart([b"1", call_frame(0, index, payload, uuid)])

        # get_unopened_devices (0): empty arguments; a count and the descriptions back.
        call(0, b"", "u-0")
        frames = receive()
        head = text("u-0") + u64(1)
        # The address is the emulated bus's choice.
        address = struct.unpack_from("<I", frames[1], 24 + len(head) + len(text("W-1")) + 4)[0]
        board = device_info_bytes("W-1", 256, address, 0, "TestBoard", 1)
        assert frames == [me, response_frame(RESPONSE, head + board)]

        # open_device (2): the description, then the name; an OpenedDevice back.
        call(2, board + text("wired"), "u-2")
        added = response_frame(CONTENT_UPDATE, text("") + u64(1) + element(1, "fixtures::TestBoard", "wired", 0))
        assert receive() == [me, added]
        assert receive() == [me, response_frame(RESPONSE, text("u-2") + board + text("wired"))]

        # get_opened_devices (1): a count and the OpenedDevice records.
        call(1, b"", "u-1")
        assert receive()[1] == response_frame(RESPONSE, text("u-1") + u64(1) + board + text("wired"))

        # close_device (3): the name; the call id alone back, after the removal.
        call(3, text("wired"), "u-3")
        assert receive()[1] == response_frame(
            CONTENT_UPDATE, text("") + u64(1) + element(1, "fixtures::TestBoard", "wired", 1))
        assert receive()[1] == response_frame(RESPONSE, text("u-3"))
    finally:
        push.close()
        sub.close()
        context.term()


# ---- one server, many callers ---------------------------------------------------------------

def test_boards_opened_and_closed_from_eight_threads_at_once_leave_the_table_consistent(device_server,
                                                                                          close_mirror):
    numbers = ["MT-%d" % n for n in range(8)]
    devices = mirror(device_server(*numbers))
    controller = devices.DeviceController
    infos = {i.serial_number: i for i in controller.get_unopened_devices()}
    assert sorted(infos) == numbers
    errors = []

    def open_and_close(serial, name):
        try:
            for _ in range(4):
                opened = controller.open_device(infos[serial], name)
                assert (opened.name, opened.device_info.serial_number) == (name, serial)
                # Its content update came before the answer.
                assert getattr(devices, name).get_serial_number() == serial
                assert name in [o.name for o in controller.get_opened_devices()]
                assert serial not in serials(controller.get_unopened_devices())
                controller.close_device(name)
                assert not hasattr(devices, name)
                assert serial in serials(controller.get_unopened_devices())
        except Exception as error:  # reported below, with the thread's board
            errors.append("%s: %r" % (name, error))

    threads = [threading.Thread(target=open_and_close, args=(serial, "board%d" % n))
               for n, serial in enumerate(numbers)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=120)
    assert not any(thread.is_alive() for thread in threads)
    assert errors == []
    assert controller.get_opened_devices() == []
    assert sorted(serials(controller.get_unopened_devices())) == numbers
    assert elements(devices) == ["DeviceController"]
    # The store's own report agrees with what its notices made of the mirror.
    ostrel.close_remote_node("devices")
    ostrel.open_remote_node(SERVER_ID, "devices")
    assert elements(ostrel.devices) == ["DeviceController"]


def test_peers_that_never_read_do_not_silence_a_calling_client(device_server, close_mirror):
    """A raw SUB on "" and one on "6" (a prefix of the client's id, 61) never read; the
    client keeps getting its answers long past the point where their queues are full."""
    _, pub, pull = device_server()
    context = zmq.Context()
    silent = []
    try:
        for topic in (b"", b"6"):
            sub = context.socket(zmq.SUB)
            sub.setsockopt(zmq.LINGER, 0)
            sub.setsockopt(zmq.RCVHWM, 1)
            sub.setsockopt(zmq.RCVBUF, 4096)
            sub.connect(pub)
            sub.setsockopt(zmq.SUBSCRIBE, topic)
            silent.append(sub)
        devices = mirror_store(pub, pull, 61, "devices")
        controller = devices.DeviceController
        answered, failures = [0], []

        def calling():
            try:
                for _ in range(CALLS_PAST_FULL_QUEUES):
                    assert controller.get_opened_devices() == []
                    answered[0] += 1
            except Exception as error:  # reported below
                failures.append(repr(error))

        caller = threading.Thread(target=calling, daemon=True)
        caller.start()
        # Progress, not time: the client must never stop getting answers for long.
        last = -1
        while caller.is_alive() and answered[0] != last:
            last = answered[0]
            caller.join(timeout=15)
        assert failures == []
        assert answered[0] == CALLS_PAST_FULL_QUEUES, "the client was silenced after %d calls" % answered[0]
    finally:
        for sub in silent:
            sub.close()
        context.term()
