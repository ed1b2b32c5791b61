"""What the device server scripts (camera_server.py, kit_server.py) share: the node,
what it serves beside the device controller, and the command loop on standard input."""
import json
import sys

import ostrel
from ostrel import graph


def serve(node_id, pub, pull, stream_endpoint, converter, served, answer, on_node=None):
    """Starts an OstrelNode with its PUB socket on pub and its PULL socket on pull, and serves
    the objects of `served` by name, "graph" (an empty event filter graph) and "stream" (a
    running graph: the converter (node 0) into a VantorEventStreamer (node 1) publishing at
    stream_endpoint; none without a converter). Prints "ready <pub> <pull>", then answers each command line, a JSON
    list [command, serial, arguments...], with a line "answer <JSON>" of answer(command,
    serial, arguments). Once standard input closes it closes the node, which closes the
    devices still open, and unplugs every emulated device. on_node, when given, gets the node
    first (for the commands that call its open rows), and None before it closes."""
    node = ostrel.OstrelNode(pub, pull, node_id)
    if on_node:
        on_node(node)
    for name, value in served.items():
        node.serve(name, value)
    node.serve("graph", graph.EventFilterGraph())
    stream = None
    if converter is not None:
        stream = graph.EventFilterGraph()
        first = stream.add_filter_node(converter)
        streamer = stream.add_filter_node("VantorEventStreamer")
        stream.connect(first, streamer)
        stream.get_node(streamer).set_streamer_endpoint(stream_endpoint)
        stream.start()
        node.serve("stream", stream)
    print("ready", node.sender_endpoint(), node.receiver_endpoint(), flush=True)

    for line in sys.stdin:
        command, serial, *arguments = json.loads(line)
        print("answer", json.dumps(answer(command, serial, arguments)), flush=True)

    if stream is not None:
        stream.stop()
    if on_node:
        on_node(None)
    del node
    ostrel._emulation.unplug_all()
