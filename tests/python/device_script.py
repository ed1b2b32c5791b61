"""What the device server scripts (camera_server.py, kit_server.py) share: the node,
what it serves beside the device controller, and the command loop on standard input."""
import ctypes
import json
import socket
import sys

import ostrel
from ostrel import graph


LINK_IN = 0x81  # the bulk endpoint the host reads an FX3 board's link from
BULK_ENDPOINTS = (0x01, LINK_IN)  # the board link's out and in


def tell_answer(result):
    """A command's answer line, in one write: the system's own output (a flash write's progress, from the thread
    of a call still under way) goes through sys.stdout too, and would land between the pieces of a print()."""
    sys.stdout.write("answer %s\n" % json.dumps(result))
    sys.stdout.flush()


def fault_answer(board, command):
    """True once an emulated FX3 board has taken a fault command: "hold_answers" (the link's in
    endpoint answers no transfer until answer_again), "silence" (neither link endpoint answers,
    each transfer waiting out its time-out), "answer_again", "unplug"; None for another command."""
    faults = ostrel._emulation.Fault
    if command == "hold_answers":
        board.set_bulk_fault(LINK_IN, faults.silence, 0, -1)
    elif command == "silence":
        for endpoint in BULK_ENDPOINTS:
            board.set_bulk_fault(endpoint, faults.silence, 0, -1)
    elif command == "answer_again":
        board.clear_faults()
    elif command == "unplug":
        board.unplug()
    else:
        return None
    return True


class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


def memory():
    """The process's memory in bytes: resident ("rss", from /proc) and, with glibc's mallinfo2, what its
    allocator has handed out and not had back ("in_use": blocks in its heaps and mapped apart) and what it
    holds free ("free")."""
    with open("/proc/self/status") as status:
        rss = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmRSS:"))
    seen = {"rss": rss}
    libc = ctypes.CDLL(None)
    if hasattr(libc, "mallinfo2"):
        libc.mallinfo2.restype = _MallInfo2
        info = libc.mallinfo2()
        seen.update(in_use=info.uordblks + info.hblkhd, free=info.fordblks)
    return seen


def bind_streamer(streamer, endpoint):
    """Binds a VantorEventStreamer at endpoint, a port the test chose while it was free; when
    another process took it meanwhile, at a port free now. Answers the endpoint bound, which the
    server reports on its ready line."""
    for _ in range(20):
        try:
            streamer.set_streamer_endpoint(endpoint)
            return endpoint
        except RuntimeError as e:
            if "Address already in use" not in str(e):
                raise
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            endpoint = "tcp://127.0.0.1:%d" % s.getsockname()[1]
    raise RuntimeError("no free port for the stream")


def handles(command, arguments):
    """What the test fixtures tell of this process's channel handles: where a live one (given as its
    JSON state) points ("handle_pointer"), or, once an address (a pointer) has been boxed and revoked
    a number of times as that many nodes made and deleted there would ("cycle_handles_at"), True."""
    from ostrel_fixtures import fixture
    if command == "handle_pointer":
        box = fixture.boxed_chip()
        box.from_json(arguments[0])
        return fixture.handle_pointer(box)
    fixture.cycle_handles_at(*arguments)
    return True


def serve(node_id, pub, pull, stream_endpoint, converter, served, answer, on_node=None):
    """Starts an OstrelNode with its PUB socket on pub and its PULL socket on pull, and serves
    the objects of `served` by name, "graph" (an empty event filter graph) and "stream" (a
    running graph: the converter (node 0) into a VantorEventStreamer (node 1) publishing at
    stream_endpoint, or another port if that one was taken; none without a converter). Prints
    "ready <pub> <pull> <stream>", then answers each command line, a JSON
    list [command, serial, arguments...], with a line "answer <JSON>" of answer(command,
    serial, arguments); the command "published" (any serial) answers the events the stream's
    streamer handed to its socket so far, "memory" (any serial) the process's memory (memory()), and
    "handle_pointer" and "cycle_handles_at" (any serial) what handles() answers. Once standard input closes it closes the node, which closes the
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
        stream_endpoint = bind_streamer(stream.get_node(streamer), stream_endpoint)
        stream.start()
        node.serve("stream", stream)
    print("ready", node.sender_endpoint(), node.receiver_endpoint(), stream_endpoint, flush=True)

    for line in sys.stdin:
        command, serial, *arguments = json.loads(line)
        if command == "published" and stream is not None:
            result = stream.get_node(streamer).get_sent_events()
        elif command == "memory":
            result = memory()
        elif command in ("handle_pointer", "cycle_handles_at"):
            result = handles(command, arguments)
        else:
            result = answer(command, serial, arguments)
        tell_answer(result)

    if stream is not None:
        stream.stop()
    if on_node:
        on_node(None)
    del node
    ostrel._emulation.unplug_all()
