"""The node wire format checked from outside: pyzmq alone against kestrum-test-server.

Frames are built and checked byte for byte from the documented layout; nothing of
ostrel is imported here.
"""
import contextlib
import struct
import time

import pytest
import zmq

from servers import start_server

CLIENT_ID = 7
SERVER_ID = 1
ALL_ONES = 2**64 - 1

# Commands
SET, CALL, RESPONSE, REPORT, INTERNAL, GET, CONTENT_UPDATE, STORE_CLOSED, ERROR = 1, 2, 3, 6, 7, 8, 9, 10, 11


def u64(value):
    return struct.pack("<Q", value)


def text(value):
    data = value.encode()
    return u64(len(data)) + data


def call_frame(obj_id, command, index, payload):
    """Frame 2 of a Call: i32 alternative 2, 36-byte header, u64 length, payload."""
    header = struct.pack("<QQQIQ", 0, SERVER_ID, obj_id, command, index)
    assert len(header) == 36
    return struct.pack("<i", 2) + header + u64(len(payload)) + payload


def response_frame(destination, command, payload):
    """Frame 2 of a Response: i32 alternative 3, u64 destination, u32 command, u64 length, payload."""
    return struct.pack("<iQIQ", 3, destination, command, len(payload)) + payload


def trailer(uuid):
    return u64(CLIENT_ID) + text(uuid)


def element(store_id, obj_id, type_name, name, status):
    return u64(store_id) + u64(obj_id) + text(type_name) + text(name) + struct.pack("<I", status)


@pytest.fixture
def server(build_dir):
    proc, pub, pull = start_server(build_dir)
    yield pub, pull
    proc.terminate()
    assert proc.wait(timeout=5) == 0


@pytest.fixture
def peer(server):
    pub, pull = server
    context = zmq.Context()
    push = context.socket(zmq.PUSH)
    push.setsockopt(zmq.LINGER, 0)
    push.connect(pull)
    sub = context.socket(zmq.SUB)
    sub.setsockopt(zmq.LINGER, 0)
    sub.connect(pub)
    sub.setsockopt(zmq.SUBSCRIBE, str(CLIENT_ID).encode())
    yield push, sub
    push.close()
    sub.close()
    context.term()


def receive(sub, timeout=2.0):
    """The next two-frame message, or None."""
    if not sub.poll(int(timeout * 1000)):
        return None
    return sub.recv_multipart()


def report(push, sub, uuid, index=0):
    """Asks for the store content until the subscription has reached the server."""
    deadline = time.monotonic() + 5
    attempt = 0
    while time.monotonic() < deadline:
        tag = f"{uuid}-{attempt}"
        push.send_multipart([b"1", call_frame(ALL_ONES, REPORT, index, trailer(tag))])
        frames = receive(sub, 0.2)
        while frames is not None:
            if frames[1][24:].startswith(text(tag)):
                return tag, frames
            frames = receive(sub, 0.05)
        attempt += 1
    pytest.fail("no answer to the content request")


@contextlib.contextmanager
def wire_peer(pub, pull, peer):
    """A pyzmq peer on a server's endpoints, subscribed as `peer` and past its warm-up report:
    (push, sub)."""
    context = zmq.Context()
    push, sub = context.socket(zmq.PUSH), context.socket(zmq.SUB)
    try:
        for s in (push, sub):
            s.setsockopt(zmq.LINGER, 0)
        push.connect(pull)
        sub.connect(pub)
        sub.setsockopt(zmq.SUBSCRIBE, str(peer).encode())
        report(push, sub, "warm-up")
        yield push, sub
    finally:
        push.close()
        sub.close()
        context.term()


@contextlib.contextmanager
def member_reader(pub, pull, uuid):
    """This peer on a server's endpoints, as read(member): the bytes a Get of that member of
    object 1 is answered with (what follows the call's uuid)."""
    with wire_peer(pub, pull, CLIENT_ID) as (push, sub):

        def read(member):
            push.send_multipart([b"1", call_frame(1, GET, member, trailer(uuid))])
            answer = receive(sub)
            assert answer is not None and answer[0] == str(CLIENT_ID).encode()
            return answer[1][answer[1].index(text(uuid)) + len(text(uuid)):]

        yield read


def test_report_lists_the_fixture_objects(peer):
    push, sub = peer
    tag, frames = report(push, sub, "report")
    content = u64(2) + element(SERVER_ID, 0, "fixtures::Widget", "widget", 2) + element(
        SERVER_ID, 1, "fixtures::Registry", "registry", 2
    )
    assert frames == [str(CLIENT_ID).encode(), response_frame(CLIENT_ID, RESPONSE, text(tag) + content)]


def test_a_report_asked_with_index_1_tells_the_stores_identity_after_the_content(peer):
    """Index 1 of a content request (0 above) asks for the store's identity too: the answer is the content as
    before, then u64 the server's number (drawn when its store is made, never 0) and one identity text per
    element (empty but for boards), and the content updates this peer gets from then on end likewise."""
    push, sub = peer
    tag, frames = report(push, sub, "identity", index=1)
    content = u64(2) + element(SERVER_ID, 0, "fixtures::Widget", "widget", 2) + element(
        SERVER_ID, 1, "fixtures::Registry", "registry", 2)
    head = response_frame(CLIENT_ID, RESPONSE, b"")[:-8]
    body = frames[1]
    assert frames[0] == str(CLIENT_ID).encode() and body.startswith(head)
    payload = body[len(head) + 8:]
    assert struct.unpack_from("<Q", body, len(head))[0] == len(payload)
    assert payload.startswith(text(tag) + content)
    rest = payload[len(text(tag) + content):]
    server = struct.unpack_from("<Q", rest)[0]
    assert server != 0 and rest[8:] == u64(2) + text("") + text("")

    uuid = "00000000-0000-0000-0000-0000000000ef"
    push.send_multipart([b"1", call_frame(1, CALL, 0, text("extra") + trailer(uuid))])
    assert receive(sub) == [b"7", response_frame(CLIENT_ID, CONTENT_UPDATE, u64(0) + u64(1) + element(
        SERVER_ID, 2, "fixtures::Widget", "extra", 0) + u64(server) + u64(1) + text(""))]
    assert receive(sub) == [b"7", response_frame(CLIENT_ID, RESPONSE, text(uuid) + u64(SERVER_ID) + u64(2))]
    # Asked again, the same store tells the same server.
    tag, frames = report(push, sub, "again", index=1)
    assert struct.pack("<Q", server) + u64(3) in frames[1]


def test_call_is_answered_byte_for_byte(peer):
    push, sub = peer
    report(push, sub, "warm-up")
    uuid = "00000000-0000-0000-0000-0000000000ab"
    # Widget row 0: add(i32 40, i32 2) -> i32
    frame = call_frame(0, CALL, 0, struct.pack("<ii", 40, 2) + trailer(uuid))
    assert len(frame) == 48 + 8 + 8 + 8 + 36
    push.send_multipart([b"1", frame])
    answer = receive(sub)
    assert answer == [b"7", response_frame(CLIENT_ID, RESPONSE, text(uuid) + struct.pack("<i", 42))]

    # A void member function (row 2, increment) is answered with the uuid alone: 68 bytes.
    push.send_multipart([b"1", call_frame(0, CALL, 2, trailer(uuid))])
    answer = receive(sub)
    assert answer == [b"7", response_frame(CLIENT_ID, RESPONSE, text(uuid))]
    assert len(answer[1]) == 68

    # get of member 1 (count) straight to the stored object.
    push.send_multipart([b"1", call_frame(0, GET, 1, trailer(uuid))])
    assert receive(sub) == [b"7", response_frame(CLIENT_ID, RESPONSE, text(uuid) + struct.pack("<i", 1))]

    # One hop through row 4 (getSensor), then a call of the sensor's row 4: scaled(u32 3) = 10 * 3.
    inner = struct.pack("<QQQIQ", SERVER_ID, SERVER_ID, 0, CALL, 4) + struct.pack("<I", 3)
    push.send_multipart([b"1", call_frame(0, INTERNAL, 4, inner + trailer(uuid))])
    assert receive(sub) == [b"7", response_frame(CLIENT_ID, RESPONSE, text(uuid) + struct.pack("<I", 30))]


def test_a_throwing_method_is_answered_with_an_error(peer):
    push, sub = peer
    report(push, sub, "warm-up")
    uuid = "00000000-0000-0000-0000-0000000000cd"
    # Widget row 3: fail(u32) always throws "widget failure <code>".
    push.send_multipart([b"1", call_frame(0, CALL, 3, struct.pack("<I", 5) + trailer(uuid))])
    answer = receive(sub)
    assert answer == [b"7", response_frame(CLIENT_ID, ERROR, text(uuid) + text("widget failure 5"))]

    # An unknown object, then a good call: both answered.
    push.send_multipart([b"1", call_frame(42, CALL, 0, trailer(uuid))])
    answer = receive(sub)
    assert answer == [b"7", response_frame(CLIENT_ID, ERROR, text(uuid) + text("Store 1 has no element with object id 42"))]
    push.send_multipart([b"1", call_frame(0, CALL, 0, struct.pack("<ii", 1, 2) + trailer(uuid))])
    assert receive(sub) == [b"7", response_frame(CLIENT_ID, RESPONSE, text(uuid) + struct.pack("<i", 3))]


def test_content_update_comes_before_the_answer(peer):
    push, sub = peer
    report(push, sub, "observe")  # the report makes this peer an observer
    uuid = "00000000-0000-0000-0000-0000000000ef"
    # Registry (object 1) row 0: add(name) inserts a Widget and returns its StoreRef.
    push.send_multipart([b"1", call_frame(1, CALL, 0, text("extra") + trailer(uuid))])
    update = receive(sub)
    assert update == [
        b"7",
        response_frame(CLIENT_ID, CONTENT_UPDATE, u64(0) + u64(1) + element(SERVER_ID, 2, "fixtures::Widget", "extra", 0)),
    ]
    answer = receive(sub)
    assert answer == [b"7", response_frame(CLIENT_ID, RESPONSE, text(uuid) + u64(SERVER_ID) + u64(2))]


def test_store_closed_notice_on_shutdown(build_dir):
    proc, pub, pull = start_server(build_dir)
    context = zmq.Context()
    push = context.socket(zmq.PUSH)
    sub = context.socket(zmq.SUB)
    try:
        push.setsockopt(zmq.LINGER, 0)
        push.connect(pull)
        sub.setsockopt(zmq.LINGER, 0)
        sub.connect(pub)
        sub.setsockopt(zmq.SUBSCRIBE, str(CLIENT_ID).encode())
        report(push, sub, "observe")
        proc.terminate()
        assert proc.wait(timeout=5) == 0
        notice = receive(sub)
        assert notice == [b"7", response_frame(CLIENT_ID, STORE_CLOSED, u64(0) + u64(SERVER_ID))]
    finally:
        push.close()
        sub.close()
        context.term()
        if proc.poll() is None:
            proc.kill()
            proc.wait()
