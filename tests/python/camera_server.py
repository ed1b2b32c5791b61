"""A device server with emulated iniVation cameras, run as its own process the way users
run one.

    python camera_server.py NODE_ID PUB PULL STREAM [MODEL:SERIAL ...]

Plugs in one emulated camera per MODEL:SERIAL (MODEL davis240, davis346 or dvxplorer),
starts ostrel.OstrelNode with its PUB socket on PUB and its PULL socket on PULL (a port
may be "*"), and serves, beside the device controller, what its clients wire cameras
into, since channel handles are valid only in this process:

    "counter"  an event counter of camera events
    "graph"    an empty event filter graph, for clients to build in
    "stream"   a running graph: CameraToVantorConverter (node 0) into a
               VantorEventStreamer (node 1) publishing at STREAM

Prints "ready <pub> <pull>", then answers each command line on standard input with a
line "answer <JSON>" (the cameras print their own lines too),
a command being a JSON list [command, serial, arguments...] for an emulated camera:

    emit EVENTS          events [[x, y, polarity, timestamp], ...] as one container
    emit_bytes BYTES     one polarity packet of the bytes as the camera sends them
    emit_packets TYPES N a container of packets of these event types (-1: absent)
    fault STEP SKIP N    a failure switch (CameraStep name)
    unplug, plug_in      the plug
    state                [opened id, open, acquiring, events delivered, data stops]
    await_data_stops N   True once the acquisition was stopped N times

Closing standard input closes the node, which closes the cameras still open, and the
server exits 0.
"""
import sys

import ostrel
from device_script import serve

emu = ostrel._emulation


def answer(camera, command, arguments):
    if command == "emit":
        events = []
        for x, y, polarity, timestamp in arguments[0]:
            e = ostrel.camera.event.DvsEvent()
            e.x, e.y, e.polarity, e.timestamp = x, y, polarity, timestamp
            events.append(e)
        return camera.emit_events(events)
    if command == "emit_bytes":
        return camera.emit_polarity_bytes(arguments[0])
    if command == "emit_packets":
        return camera.emit_packets(*arguments)
    if command == "fault":
        step, skip, count = arguments
        return camera.set_fault(getattr(emu.CameraStep, step), skip, count)
    if command == "unplug":
        return camera.unplug()
    if command == "plug_in":
        return camera.plug_in()
    if command == "state":
        return [camera.opened_id(), camera.is_open(), camera.is_acquiring(), camera.events_delivered(),
                camera.data_stops()]
    if command == "await_data_stops":
        return camera.await_data_stops(arguments[0], 10000)
    return "unknown command " + command


def main():
    node_id, pub, pull, stream_endpoint = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    cameras = {}
    for spec in sys.argv[5:]:
        model, serial = spec.split(":")
        cameras[serial] = emu.plug_camera(getattr(emu.CameraModel, model), serial)
    serve(node_id, pub, pull, stream_endpoint, "CameraToVantorConverter",
          {"counter": ostrel.EventCounterSink_camera_event_dvs_event()},
          lambda command, serial, arguments: answer(cameras[serial], command, arguments))


if __name__ == "__main__":
    main()
