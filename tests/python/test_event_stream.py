"""The event-batch stream read from outside with pyzmq: two frames, an 8-byte
header and whole 40-byte records (four u64, then two u32, little-endian)."""
import struct

import pytest

from servers import start_streamer

zmq = pytest.importorskip("zmq")

RECORD = struct.Struct("<QQQQII")



def test_streamed_batches_are_header_and_raw_records(build_dir):
    streamer, endpoint = start_streamer(build_dir, "numbered")
    context = zmq.Context()
    subscriber = context.socket(zmq.SUB)
    try:
        subscriber.setsockopt(zmq.RCVTIMEO, 3000)
        subscriber.setsockopt(zmq.SUBSCRIBE, b"")
        subscriber.connect(endpoint)
        for _ in range(20):
            header, body = subscriber.recv_multipart()
            assert struct.unpack("<Q", header) == (0,)
            assert len(body) % RECORD.size == 0 and RECORD.size == 40
            records = [RECORD.unpack_from(body, offset) for offset in range(0, len(body), RECORD.size)]
            b = records[0][0]
            assert records == [(b, i, b + i, 7, 1000 * b + i, i % 3) for i in range(1 + b % 5)]
    finally:
        subscriber.close(0)
        context.term()
        streamer.terminate()
        assert streamer.wait(5) == 0
