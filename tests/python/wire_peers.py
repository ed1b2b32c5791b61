"""Peers of a device server that speak the node wire with pyzmq alone, so that a test queues calls by the ten
thousand without a thread for each (frames as test_wire.py builds them), and a peer of them in a process of its own
(queueing_peer.py) that the test kills with its calls queued: its connection drops as a killed client's does."""
import itertools
import os
import struct
import subprocess
import sys
import time

import zmq

from servers import HELPERS, OWN_GROUP, Lines
from test_wire import CALL, call_frame, text, u64

# The device controller (object 0 of a device server) and its row that lists the opened devices: a quick row, answered
# by the server's dispatcher in its turn.
CONTROLLER, LISTING = 0, 1
RESPONSE_HEAD = 24  # i32 alternative, u64 destination, u32 command, u64 length


class WirePeer:
    """Node `node_id` on a server's endpoints: send() queues a call (a row of an object, with the bytes of its
    arguments) and gives its uuid; taken_in() returns once the server has taken in everything sent before it;
    answers(uuids) gathers the answers to those calls, by uuid: (command, the bytes after the uuid). `probe` is the
    quick row, without arguments, that taken_in calls (the device controller's listing unless given). Use it in a
    with statement."""

    def __init__(self, pub, pull, node_id, probe=None):
        self.node_id = node_id
        self._probe = probe or (CONTROLLER, LISTING)
        self._numbers = itertools.count()
        self._answers = {}
        self._context = zmq.Context()
        self._push, self._sub = self._context.socket(zmq.PUSH), self._context.socket(zmq.SUB)
        for socket in (self._push, self._sub):
            socket.setsockopt(zmq.LINGER, 0)
        # Nothing of what the server sends is dropped here while the test is busy sending.
        self._sub.setsockopt(zmq.RCVHWM, 0)
        self._push.setsockopt(zmq.SNDHWM, 0)
        self._push.connect(pull)
        self._sub.connect(pub)
        self._sub.setsockopt(zmq.SUBSCRIBE, str(node_id).encode())
        self.taken_in()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def send(self, obj_id, row, arguments=b""):
        uuid = "%d-%d" % (self.node_id, next(self._numbers))
        self._push.send_multipart([b"1", call_frame(obj_id, CALL, row, arguments + u64(self.node_id) + text(uuid))])
        return uuid

    def _take(self, timeout):
        """Files the answers that come within `timeout` seconds of each other; whether one came."""
        came = False
        while self._sub.poll(int(timeout * 1000)):
            body = self._sub.recv_multipart()[1]
            command, = struct.unpack_from("<I", body, 12)
            length, = struct.unpack_from("<Q", body, RESPONSE_HEAD)
            start = RESPONSE_HEAD + 8
            self._answers[body[start:start + length].decode()] = (command, body[start + length:])
            came, timeout = True, 0
        return came

    def taken_in(self, timeout=60):
        """A listing of the device controller, sent again until it is answered: the first ones may come before the
        server has taken in this peer's subscription, and their answers go nowhere."""
        deadline = time.monotonic() + timeout
        while True:
            uuid = self.send(*self._probe)
            while self._take(0.2):
                if uuid in self._answers:
                    del self._answers[uuid]
                    return
            assert time.monotonic() < deadline, "node %d: the server took in nothing within %g s" % (self.node_id,
                                                                                                    timeout)

    def answers(self, uuids, timeout=60):
        deadline = time.monotonic() + timeout
        while not all(uuid in self._answers for uuid in uuids) and time.monotonic() < deadline:
            self._take(0.2)
        return {uuid: self._answers[uuid] for uuid in uuids if uuid in self._answers}

    def close(self):
        self._context.destroy(linger=0)


class QueueingPeer:
    """queueing_peer.py as node `node_id`, calling row `row` of object `obj_id`: queue(n) returns once the server has
    taken in n more of its calls; kill() ends its process (SIGKILL) and returns once it has ended, its connections
    closed by the system. Use it in a with statement: it is killed afterwards."""

    def __init__(self, server, node_id, obj_id, row, timeout=60):
        self.timeout = timeout
        path = os.pathsep.join(filter(None, [str(HELPERS), os.environ.get("PYTHONPATH")]))
        self.proc = subprocess.Popen([sys.executable, str(HELPERS / "queueing_peer.py"), server.pub, server.pull,
                                      str(node_id), str(obj_id), str(row)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, bufsize=0, env={**os.environ, "PYTHONPATH": path},
                                     **OWN_GROUP)
        self._lines = Lines(self.proc.stdout)
        line = self._lines.line(timeout)
        while line and line != "ready":  # what an import prints
            line = self._lines.line(timeout)
        if line != "ready":
            self.kill()
            raise AssertionError("the queueing peer did not start: %r" % line)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.kill()

    def queue(self, count):
        self.proc.stdin.write(b"%d\n" % count)
        self.proc.stdin.flush()
        assert self._lines.line(self.timeout) == "queued", "the queueing peer's calls were not taken in"

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
