"""Proxies of camera-event graph objects held by kestrum-graph-test-server in its own process.

The server (node 1) holds "source" (BasicSourceNode of camera events, object 0), "counter"
(EventCounterSink of camera events, object 1) and "event" (a camera event {3, 4, True, -5},
object 2); tests/fixtures/GraphServer.cpp describes them. Nothing is wired there.
"""
import json

import pytest

import ostrel
from ostrel import camera, graph
from servers import SERVER_ID, mirrored, running_server

CLIENT_ID = 9
DvsEvent = camera.event.DvsEvent


def event(x, y, polarity=False, timestamp=0):
    e = DvsEvent()
    e.x, e.y, e.polarity, e.timestamp = x, y, polarity, timestamp
    return e


def boxed(box):
    """(pid, address) of a channel handle, which its Python class does not show."""
    state = json.loads(box.to_json())["value0"]
    return state["pid"], state["address"]


@pytest.fixture
def server(build_dir):
    with running_server(build_dir, "kestrum-graph-test-server", timeout=5) as server:
        yield server


@pytest.fixture
def cam(server):
    with mirrored(server, CLIENT_ID, "cam") as cam:
        yield cam


def test_the_stored_graph_objects_are_mirrored_as_their_proxies(cam):
    expected = [("source", "__Remote__BasicSourceNode_camera_event_dvs_event__", ["write", "add_destination"]),
                ("counter", "__Remote__EventCounterSink_camera_event_dvs_event__", ["get_count", "get_input_channel"]),
                ("event", "__Remote__camera::event::DvsEvent__", ["x", "y", "polarity", "timestamp"])]
    for obj_id, (name, class_name, attributes) in enumerate(expected):
        proxy = getattr(cam, name)
        cls = type(proxy)
        assert cls.__name__ == class_name
        assert cls.__kestrum_proxy_object__ is True
        assert set(attributes) <= set(dir(proxy))
        ref = proxy.get_store_reference()
        assert (ref.store_id, ref.obj_id) == (SERVER_ID, obj_id)
        with pytest.raises(TypeError):
            cls()
    # The local classes stay local: a proxy is not one of them.
    assert not isinstance(cam.counter, ostrel.EventCounterSink_camera_event_dvs_event)
    assert not isinstance(cam.event, DvsEvent)
    assert not hasattr(ostrel.EventCounterSink_camera_event_dvs_event, "__kestrum_proxy_object__")


def test_a_source_wired_to_a_counter_through_proxies_counts_on_the_server(cam, server):
    source, counter = cam.source, cam.counter
    channel = counter.get_input_channel()
    pid, address = boxed(channel)
    assert pid == server[0].pid and address != 0
    assert source.add_destination(channel) is True
    assert source.write([event(1, 2), event(3, 4, True, 5)]) is None
    source.write([event(5, 6)])
    # Calls are served in order: both writes are in before the count is read.
    assert counter.get_count() == 3
    assert counter.get_count() == 0, "the count restarts each time it is read"
    assert source.write([]) is None
    assert counter.get_count() == 0
    for bad in ([1], event(1, 1)):
        with pytest.raises(TypeError):
            source.write(bad)
    with pytest.raises(TypeError):
        source.add_destination("not a channel")
    assert counter.get_count() == 0


def test_channels_do_not_cross_between_processes(cam):
    """A channel handle works only in the process that made it, both ways."""
    local = ostrel.EventCounterSink_camera_event_dvs_event()
    assert cam.source.add_destination(local.get_input_channel()) is False
    g = graph.EventFilterGraph()
    crop = g.add_filter_node("DvsEventCrop")
    assert cam.source.add_destination(g.get_node_input(crop)) is False
    with pytest.raises(ValueError, match="^Cannot add destination!$"):
        g.add_destination(crop, cam.counter.get_input_channel())
    cam.source.write([event(1, 1)])
    assert local.get_count() == 0 and cam.counter.get_count() == 0


def test_event_proxy_properties_read_and_write_the_stored_event(cam):
    ev = cam.event
    assert (ev.x, ev.y, ev.polarity, ev.timestamp) == (3, 4, True, -5)
    ev.x, ev.y, ev.polarity, ev.timestamp = 65535, 0, False, -2**63
    assert (ev.x, ev.y, ev.polarity, ev.timestamp) == (65535, 0, False, -2**63)
    for member, bad in (("x", 65536), ("y", -1), ("timestamp", 2**63), ("x", "1")):
        with pytest.raises(TypeError):
            setattr(ev, member, bad)
    assert (ev.x, ev.y, ev.polarity, ev.timestamp) == (65535, 0, False, -2**63)


def test_the_named_streamer_joins_a_local_graph_after_a_vantor_converter():
    g = graph.EventFilterGraph()
    crop = g.add_filter_node("DvsEventCrop")
    to_vantor = g.add_filter_node("CameraToVantorConverter")
    streamer = g.add_filter_node("VantorEventStreamer")
    assert (crop, to_vantor, streamer) == (0, 1, 2)
    assert g.connect(crop, to_vantor) and g.connect(to_vantor, streamer)
    for bad, text in (((crop, streamer), "Cannot create connection 0 -> 2"),
                      ((streamer, to_vantor), "Cannot create connection 2 -> 1")):
        with pytest.raises(ValueError, match=f"^{text}$"):
            g.connect(*bad)
    assert boxed(g.get_node_input(streamer))[1] != 0
    # Without an endpoint it runs and sends nothing.
    assert g.start() is True
    assert g.stop() is True
