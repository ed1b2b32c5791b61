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
import json
import sys

import ostrel
from ostrel import graph

emu = ostrel._emulation


def main():
    node_id, pub, pull, stream_endpoint = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    cameras = {}
    for spec in sys.argv[5:]:
        model, serial = spec.split(":")
        cameras[serial] = emu.plug_camera(getattr(emu.CameraModel, model), serial)

    node = ostrel.OstrelNode(pub, pull, node_id)
    counter = ostrel.EventCounterSink_camera_event_dvs_event()
    node.serve("counter", counter)
    node.serve("graph", graph.EventFilterGraph())
    stream = graph.EventFilterGraph()
    converter = stream.add_filter_node("CameraToVantorConverter")
    streamer = stream.add_filter_node("VantorEventStreamer")
    stream.connect(converter, streamer)
    stream.get_node(streamer).set_streamer_endpoint(stream_endpoint)
    stream.start()
    node.serve("stream", stream)
    print("ready", node.sender_endpoint(), node.receiver_endpoint(), flush=True)

    for line in sys.stdin:
        command, serial, *arguments = json.loads(line)
        camera = cameras[serial]
        if command == "emit":
            events = []
            for x, y, polarity, timestamp in arguments[0]:
                e = ostrel.camera.event.DvsEvent()
                e.x, e.y, e.polarity, e.timestamp = x, y, polarity, timestamp
                events.append(e)
            answer = camera.emit_events(events)
        elif command == "emit_bytes":
            answer = camera.emit_polarity_bytes(arguments[0])
        elif command == "emit_packets":
            answer = camera.emit_packets(*arguments)
        elif command == "fault":
            step, skip, count = arguments
            answer = camera.set_fault(getattr(emu.CameraStep, step), skip, count)
        elif command == "unplug":
            answer = camera.unplug()
        elif command == "plug_in":
            answer = camera.plug_in()
        elif command == "state":
            answer = [camera.opened_id(), camera.is_open(), camera.is_acquiring(), camera.events_delivered(),
                      camera.data_stops()]
        elif command == "await_data_stops":
            answer = camera.await_data_stops(arguments[0], 10000)
        else:
            answer = "unknown command " + command
        print("answer", json.dumps(answer), flush=True)

    stream.stop()
    del node
    emu.unplug_all()


if __name__ == "__main__":
    main()
