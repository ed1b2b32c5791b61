"""Mutated copies of a real client's call frames, for a peer that sends a server what it should not.

A recording() forwards a client node's traffic to a server and back (a PULL and XPUB of its own in front
of the server's PULL and PUB) and keeps every frame the client sent. mutated() makes copies of such frames
as a faulty or hostile peer would send them: bits flipped, cut short, huge length fields, other frames'
headers, frames repeated, caller ids 0, 1 and 2^64-1, random tails; each retargeted to a caller id of
the peer's own."""
import contextlib
import os
import random
import struct
import threading

import zmq

# A call frame ends with its caller's id (u64) and its uuid text (a u64 length and 36 characters).
TRAILER_BYTES = 8 + 8 + 36
HUGE = (2**64 - 1, 2**63, 2**40, 2**32 + 5, 10**9, 1 << 30)


@contextlib.contextmanager
def recording(pub, pull):
    """A forwarder between a client and the server at pub/pull: yields (its pull, its pub, frames), the
    endpoints a client node is set up on in their place and the list of the frames it sent so far."""
    context = zmq.Context()
    sockets = {kind: context.socket(kind) for kind in (zmq.PULL, zmq.PUSH, zmq.XSUB, zmq.XPUB)}
    for s in sockets.values():
        s.setsockopt(zmq.LINGER, 0)
    sockets[zmq.PULL].bind("tcp://127.0.0.1:*")
    sockets[zmq.XPUB].bind("tcp://127.0.0.1:*")
    sockets[zmq.PUSH].connect(pull)
    sockets[zmq.XSUB].connect(pub)
    frames, stop = [], threading.Event()
    # Each socket is used by the forwarding thread alone; the endpoints are read before it starts.
    endpoints = [sockets[kind].getsockopt_string(zmq.LAST_ENDPOINT) for kind in (zmq.PULL, zmq.XPUB)]

    def forward():
        poller = zmq.Poller()
        for kind in (zmq.PULL, zmq.XSUB, zmq.XPUB):
            poller.register(sockets[kind], zmq.POLLIN)
        while not stop.is_set():
            for s, _ in poller.poll(20):
                parts = s.recv_multipart()
                if s is sockets[zmq.PULL]:
                    frames.append(parts)
                    sockets[zmq.PUSH].send_multipart(parts)
                elif s is sockets[zmq.XSUB]:
                    sockets[zmq.XPUB].send_multipart(parts)
                else:
                    sockets[zmq.XSUB].send_multipart(parts)

    thread = threading.Thread(target=forward, daemon=True)
    thread.start()
    try:
        yield endpoints[0], endpoints[1], frames
    finally:
        stop.set()
        thread.join()
        for s in sockets.values():
            s.close()
        context.term()


def calls(frames):
    """The call frames among those recorded: [topic, body] with room for a trailer."""
    return [f for f in frames if len(f) == 2 and len(f[1]) > TRAILER_BYTES]


def with_caller(body, caller):
    """The frame with its trailer's caller id replaced."""
    if len(body) < TRAILER_BYTES:
        return body
    at = len(body) - TRAILER_BYTES
    return body[:at] + struct.pack("<Q", caller) + body[at + 8:]


def mutated(frames, count, caller, seed=1):
    """count [topic, body] copies of the frames, each retargeted to caller and then mutated in one of
    eight ways (seeded: the same run each time); one in ten goes to topic "1" whatever it had."""
    rng = random.Random(seed)

    def mutate(body):
        b = bytearray(body)
        kind = rng.randrange(8)
        if kind == 0:  # bits flipped
            for _ in range(rng.randrange(1, 8)):
                i = rng.randrange(len(b))
                b[i] ^= 1 << rng.randrange(8)
        elif kind == 1:  # cut short
            b = b[:rng.randrange(len(b))]
        elif kind == 2:  # a huge length (or any field) somewhere
            i = rng.randrange(max(1, len(b) - 8))
            b[i:i + 8] = struct.pack("<Q", rng.choice(HUGE))
        elif kind == 3:  # another frame's header
            b[:44] = rng.choice(frames)[1][:44]
        elif kind == 4:  # the frame repeated
            b = b * rng.randrange(2, 4)
        elif kind == 5:  # a caller that is not the peer
            b = bytearray(with_caller(bytes(b), rng.choice((0, 1, 2**64 - 1))))
        elif kind == 6:  # a random tail
            i = rng.randrange(len(b))
            b[i:] = os.urandom(len(b) - i)
        else:  # random bytes put in
            i = rng.randrange(len(b))
            b = b[:i] + os.urandom(rng.randrange(1, 64)) + b[i:]
        return bytes(b)

    out = []
    for _ in range(count):
        topic, body = rng.choice(frames)
        out.append([topic if rng.random() < 0.9 else b"1", mutate(with_caller(body, caller))])
    return out


def report_frame(server_id, caller, uuid):
    """A valid content request from caller to the server, whose answer carries the uuid text."""
    text = uuid.encode()
    trailer = struct.pack("<Q", caller) + struct.pack("<Q", len(text)) + text
    header = struct.pack("<QQQIQ", 0, server_id, 2**64 - 1, 6, 0)  # routing, store, every object, report, index
    return [str(server_id).encode(), struct.pack("<i", 2) + header + struct.pack("<Q", len(trailer)) + trailer]
