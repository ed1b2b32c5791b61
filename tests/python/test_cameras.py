"""iniVation cameras end to end, the way users run them: a device server (camera_server.py,
ostrel.OstrelNode) in its own process with emulated cameras plugged in, and this process
as its client, which finds, opens, wires, starts, stops and closes the cameras through
proxies. The server's program holds what the client wires the cameras into (a counter, an
empty graph and a graph streaming to the visualiser), since channel handles are valid only
in the process that made them."""
import pathlib
import struct
import threading
import time

import pytest

import ostrel
import test_visualiser as vis_support
from servers import ScriptServer, leave_the_fixed_ports, mirror as mirror_store
from test_emulation import emulation_built
# The visualiser's display and its turn on the fixed ports.
from test_visualiser import display, fixed_ports_lock  # noqa: F401

zmq = pytest.importorskip("zmq")

CLIENT_ID = 7
SERVER_SCRIPT = pathlib.Path(__file__).with_name("camera_server.py")
RECORD = struct.Struct("<QQQQII")  # vantor::Event: source, y, x, layer, timestamp, feature


class CameraServer(ScriptServer):
    def __init__(self, cameras, pub, pull):
        super().__init__(SERVER_SCRIPT, "camera server", cameras, pub, pull, timeout=20)

    def state(self, serial):
        opened_id, is_open, acquiring, delivered, stops = self.ask("state", serial)
        return {"id": opened_id, "open": is_open, "acquiring": acquiring, "delivered": delivered, "stops": stops}


@pytest.fixture
def camera_server(build_dir):
    """Starts servers on demand; each must close cleanly, with whatever cameras are open."""
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    started = []

    def start(*cameras, pub="tcp://127.0.0.1:*", pull="tcp://127.0.0.1:*"):
        started.append(CameraServer(cameras, pub, pull))
        return started[-1]

    yield start
    if hasattr(ostrel, "cams"):
        ostrel.close_remote_node("cams")
    for server in started:
        server.close()


def mirror(server):
    return mirror_store(server.pub, server.pull, CLIENT_ID, "cams")


def counted(counter, expected, timeout=10):
    """The counter's events until they reach the expected number (the count restarts at each read)."""
    total, deadline = 0, time.monotonic() + timeout
    while total < expected and time.monotonic() < deadline:
        total += counter.get_count()
        if total < expected:
            time.sleep(0.01)
    return total


def test_a_client_streams_a_davis346_through_graphs_the_server_holds(camera_server):
    server = camera_server("davis346:CAM-346")
    cams = mirror(server)
    controller = cams.DeviceController

    (info,) = controller.get_unopened_devices()
    assert (info.device_type_name, info.serial_number, info.usb_bus_number) == ("Davis 346", "CAM-346", 256)
    controller.open_device(info, "davis")
    cam = cams.davis
    assert type(cam).__name__ == "__Remote__camera::inivation::Davis__"
    assert controller.get_unopened_devices() == []
    # The first DAVIS of the server's process gets library id 1; it is open and not streaming yet.
    assert server.state("CAM-346") == {"id": 1, "open": True, "acquiring": False, "delivered": 0, "stops": 0}

    # The scripted sequence reaches a counter at the end of a graph built in the server, and
    # the client itself through the server's stream to the visualiser.
    source = cam.get_source_node()
    assert type(source).__name__ == "__Remote__BasicSourceNode_camera_event_dvs_event__"
    g = cams.graph
    crop = g.add_filter_node("DvsEventCrop")
    assert g.add_destination(crop, cams.counter.get_input_channel())
    assert source.add_destination(g.get_node_input(crop))
    assert g.start()
    assert source.add_destination(cams.stream.get_node_input(0))

    context = zmq.Context()
    subscriber = context.socket(zmq.SUB)
    subscriber.setsockopt(zmq.SUBSCRIBE, b"")
    subscriber.connect(server.stream)
    try:
        assert cam.start() is None
        # The reader thread starts the acquisition a moment after start returns.
        deadline = time.monotonic() + 10
        while not server.state("CAM-346")["acquiring"]:
            assert time.monotonic() < deadline, "the camera never started acquiring"
            time.sleep(0.01)
        # Probe events until the subscription has reached the stream.
        probe, probes = [345, 259, True, 0], 0
        while not subscriber.poll(100):
            server.ask("emit", "CAM-346", [probe])
            probes += 1
            assert probes < 200, "the stream never reached the subscriber"

        containers = [[[x, 2 * x, x % 2 == 0, 1000 * x - 3] for x in range(start, start + size)]
                      for start, size in ((0, 5), (5, 1), (6, 40))]
        for container in containers:
            server.ask("emit", "CAM-346", container)
        expected = [(x, y, int(p), t & 0xFFFFFFFF) for c in containers for x, y, p, t in c]

        received = []
        while len(received) < len(expected):
            assert subscriber.poll(10000), "got %d of %d events" % (len(received), len(expected))
            header, body = subscriber.recv_multipart()
            for offset in range(0, len(body), RECORD.size):
                source_id, y, x, layer, timestamp, feature = RECORD.unpack_from(body, offset)
                assert (source_id, layer) == (0, 0)
                if (x, y) != (345, 259):
                    received.append((x, y, feature, timestamp))
        assert received == expected

        assert counted(cams.counter, probes + len(expected)) == probes + len(expected)
        assert cams.counter.get_count() == 0
        assert server.state("CAM-346")["delivered"] == probes + len(expected)
    finally:
        subscriber.close(0)
        context.term()

    assert cam.stop() is None
    assert server.state("CAM-346")["acquiring"] is False
    assert g.stop()
    controller.close_device("davis")
    assert not hasattr(cams, "davis")
    assert server.state("CAM-346")["open"] is False
    assert [i.serial_number for i in controller.get_unopened_devices()] == ["CAM-346"]


def test_every_model_is_listed_in_type_name_order_and_served_as_its_class(camera_server):
    server = camera_server("davis240:A-240", "dvxplorer:C-DVX", "davis346:B-346")
    cams = mirror(server)
    controller = cams.DeviceController
    found = controller.get_unopened_devices()
    # Discoverers are asked in the byte order of the type names.
    assert [(i.device_type_name, i.serial_number) for i in found] == [
        ("DVXplorer", "C-DVX"), ("Davis 240", "A-240"), ("Davis 346", "B-346")]
    for info, name in zip(found, ("dvx", "d240", "d346")):
        controller.open_device(info, name)
    # Each class counts its own library ids from 1.
    assert [server.state(s)["id"] for s in ("C-DVX", "A-240", "B-346")] == [1, 1, 2]
    assert any(line.endswith("--- ID: 1, DVS X: 640, DVS Y: 480, Firmware: 5, Logic: 19.") for line in server.printed)
    assert "New bias values --- PR-coarse: 2, PR-fine: 116, PRSF-coarse: 1, PRSF-fine: 33." in server.printed

    assert [type(getattr(cams, n)).__name__ for n in ("dvx", "d240", "d346")] == [
        "__Remote__camera::inivation::DvXplorer__", "__Remote__camera::inivation::Davis__",
        "__Remote__camera::inivation::Davis__"]
    dvx = cams.dvx
    public = {n for n in dir(dvx) if not n.startswith("_")}
    assert public == {"start", "stop", "get_source_node", "get_store_reference"}
    assert type(dvx).__kestrum_proxy_object__ is True

    # Two source-node proxies of one camera reach the same node; they name the camera's element.
    first, second = dvx.get_source_node(), dvx.get_source_node()
    assert first is not second
    ref, camera_ref = first.get_store_reference(), dvx.get_store_reference()
    assert (ref.store_id, ref.obj_id) == (camera_ref.store_id, camera_ref.obj_id)
    assert first.add_destination(cams.counter.get_input_channel())
    event = ostrel.camera.event.DvsEvent()
    event.x, event.y = 3, 4
    assert second.write([event, event]) is None
    assert second.write([]) is None
    assert counted(cams.counter, 2) == 2
    assert cams.counter.get_count() == 0

    # The DVXplorer streams like the DAVIS cameras.
    dvx.start()
    server.ask("emit", "C-DVX", [[600, 470, True, 9]])
    assert counted(cams.counter, 1) == 1
    dvx.stop()
    for name in ("dvx", "d240", "d346"):
        controller.close_device(name)
    assert all(not server.state(s)["open"] for s in ("C-DVX", "A-240", "B-346"))


def test_camera_failures_reach_the_client_and_the_server_goes_on(camera_server):
    server = camera_server("davis346:FAULTY")
    cams = mirror(server)
    controller = cams.DeviceController
    (info,) = controller.get_unopened_devices()

    server.ask("fault", "FAULTY", "sendDefaultConfig", 0, 1)
    with pytest.raises(RuntimeError, match="^Failed to send default configuration.$"):
        controller.open_device(info, "davis")
    assert not hasattr(cams, "davis") and not server.state("FAULTY")["open"]

    controller.open_device(info, "davis")
    cam = cams.davis
    assert cam.get_source_node().add_destination(cams.counter.get_input_channel())
    # Stop before start, and start twice, are harmless.
    cam.stop()
    cam.start()
    cam.start()
    server.ask("emit", "FAULTY", [[1, 1, True, 1]])
    assert counted(cams.counter, 1) == 1

    # Unplugged while streaming: the reader ends by itself; a start meanwhile fails only on
    # the reader; plugged in again, the camera streams again.
    server.ask("unplug", "FAULTY")
    assert server.ask("await_data_stops", "FAULTY", 1) is True
    assert cam.start() is None
    assert cam.stop() is None
    server.ask("plug_in", "FAULTY")
    cam.start()
    server.ask("emit", "FAULTY", [[2, 2, False, 2]])
    assert counted(cams.counter, 1) == 1

    # Closed while streaming: the reader ends and the camera closes.
    controller.close_device("davis")
    state = server.state("FAULTY")
    assert (state["open"], state["acquiring"]) == (False, False)
    assert controller.get_opened_devices() == []




EMULATED_CAMERA_REFUSALS = [
    # (call on an emulated camera, end of the ValueError text)
    (lambda cam, e: cam.emit_events([e(32768, 0, 0)]), "event x must be between 0 and 32767: 32768"),
    (lambda cam, e: cam.emit_events([e(0, 0, 2 ** 31)]), "event timestamp must be between -2147483648 and "
                                                         "2147483647: 2147483648"),
    (lambda cam, e: cam.emit_polarity_bytes([1, 2, 3]), "3 bytes hold no whole number of them"),
    (lambda cam, e: cam.start_generator(-1, 10), "event rate must be between 0 (unthrottled) and 1e10 events per "
                                                 "second"),
    (lambda cam, e: cam.start_generator(10, 0), "events per container must be between 1 and 1048576: 0"),
    (lambda cam, e: cam.set_fault(ostrel._emulation.CameraStep.open, 0, -2), "fault count must be between -1 and "
                                                                              "2147483647: -2"),
    (lambda cam, e: cam.set_info("X", 2 ** 15, 0, True), "logic version must be between -32768 and 32767: 32768"),
]


@pytest.mark.parametrize("call,text", EMULATED_CAMERA_REFUSALS)
def test_an_emulated_camera_refuses_what_it_cannot_send(build_dir, call, text):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")

    def event(x, y, timestamp):
        e = ostrel.camera.event.DvsEvent()
        e.x, e.y, e.timestamp = x, y, timestamp
        return e

    cam = ostrel._emulation.plug_camera(ostrel._emulation.CameraModel.dvxplorer, "REFUSES")
    try:
        with pytest.raises(ValueError) as error:
            call(cam, event)
        assert str(error.value).endswith(text)
        assert cam.events_delivered() == 0
    finally:
        cam.unplug()

# ---- to the visualiser -------------------------------------------------------------------

# A rectangle of ON and OFF events, columns 40 to 139 and rows 60 to 119 of the DAVIS346.
RECTANGLE = (40, 60, 140, 120)
MAP_ORIGIN = (18, 37)  # where a fresh visualiser's first plot shows its map's top left pixel
DAVIS346 = (346, 260)


@pytest.mark.runs_alone
@pytest.mark.fixed_ports
def test_camera_events_reach_the_visualiser_through_the_converter_and_streamer(build_dir, display,
                                                                               fixed_ports_lock, camera_server):
    # The device server is the visualiser's hub, on the fixed ports it joins.
    server = camera_server("davis346:VIS", pub="tcp://127.0.0.1:33336", pull="tcp://127.0.0.1:33335")
    visualiser = vis_support._start_visualiser(build_dir, display)
    sending = threading.Event()
    sender = None
    try:
        cams = mirror(server)
        vis = vis_support._open_visualiser_store("vis")
        (info,) = cams.DeviceController.get_unopened_devices()
        cams.DeviceController.open_device(info, "davis")
        cam = cams.davis
        assert cam.get_source_node().add_destination(cams.stream.get_node_input(0))
        vis.receiver.set_receiver_endpoint(server.stream)
        width, height = DAVIS346
        plot = vis.plots.add_activity_plot(width, height, "davis")
        assert vis.receiver.add_destination(vis.plots.get_plot_input(plot))
        cam.start()

        # Activity fades within a fraction of a second: the camera sends the rectangle again
        # and again while the screen is looked at.
        x0, y0, x1, y1 = RECTANGLE
        rectangle = [[x, y, (x + y) % 2 == 0, 0] for y in range(y0, y1) for x in range(x0, x1)]

        def send():
            while not sending.is_set():
                server.ask("emit", "VIS", rectangle)
                time.sleep(0.02)

        sender = threading.Thread(target=send)
        sender.start()
        mx, my = MAP_ORIGIN
        area = (x1 - x0) * (y1 - y0)

        def outside(image):
            """Lit pixels of the map around the rectangle (the grey background counts as lit)."""
            return (vis_support._lit(image, mx, my, mx + width, my + y0) +
                    vis_support._lit(image, mx, my + y1, mx + width, my + height) +
                    vis_support._lit(image, mx, my + y0, mx + x0, my + y1) +
                    vis_support._lit(image, mx + x1, my + y0, mx + width, my + y1))

        # Until the plot is on screen with the rectangle lit, or the time is up.
        deadline = time.monotonic() + 15
        while True:
            image = vis_support._screenshot(display, build_dir / "visualiser-camera.png")
            inside = vis_support._lit(image, mx + x0, my + y0, mx + x1, my + y1)
            dark = outside(image) == 0
            if (dark and inside > 0.9 * area) or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        assert image.pixel(1000, 700) == vis_support.BACKGROUND
        assert dark, "the map shows events outside the rectangle, or is not on screen"
        assert inside > 0.9 * area
        sending.set()
        sender.join()
        sender = None
        cam.stop()
        ostrel.close_remote_node("vis")
        cams.DeviceController.close_device("davis")
    finally:
        sending.set()
        if sender is not None:
            sender.join()
        if hasattr(ostrel, "vis"):
            ostrel.close_remote_node("vis")
        if hasattr(ostrel, "cams"):
            ostrel.close_remote_node("cams")
        leave_the_fixed_ports(CLIENT_ID)
        vis_support._stop(visualiser)
