"""The event-batch stream read from outside with pyzmq: two frames, an 8-byte
header and whole 40-byte records (four u64, then two u32, little-endian)."""
import os
import signal
import struct
import subprocess

import pytest

from servers import ENDS_WITH_STARTER, OWN_GROUP, ready_line, start_streamer, wait_until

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


class Process:
    """A fixture program asked questions on its standard input, a line at a time."""

    def __init__(self, command):
        self.proc = subprocess.Popen([*ENDS_WITH_STARTER, *command], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, **OWN_GROUP)
        self.ready = ready_line(self.proc)

    def tell(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def ask(self, line="?"):
        self.tell(line)
        answer = ready_line(self.proc)
        assert answer, "no answer to " + line
        return answer.split()

    def end(self):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGCONT)
            self.proc.terminate()
        self.proc.wait(10)


def test_each_reader_of_a_stream_counts_exactly_what_it_lost_while_another_is_stopped(build_dir):
    """Two readers of one stream (1,000,000 events a second); one is stopped while the stream
    passes far more than the stream's bound. Each reader's receiving node counts exactly what it
    lost: what it received and what it counts lost add up to what the stream passed. The reader
    that kept reading still loses what the stopped one's queue leaves no room for (the bound is
    one for the whole socket): that part is expected to fail."""
    size = 1024
    streamer = Process([str(build_dir / "bin" / "vantor-event-streamer"), "tcp://127.0.0.1:*", "paced",
                        "1000000", str(size)])
    readers = []
    try:
        words = streamer.ready.split()
        assert len(words) == 2 and words[0] == "ready"
        readers = [Process([str(build_dir / "bin" / "vantor-event-counter"), words[1]]) for _ in range(2)]
        assert [r.ready for r in readers] == ["ready", "ready"]
        # Both subscribed once the probes reach both.
        assert wait_until(lambda: all(int(r.ask()[1]) > 0 for r in readers), 60)
        reading, stopped = readers
        streamer.tell("go")
        assert wait_until(lambda: int(reading.ask()[0]) > 0, 60)
        os.kill(stopped.proc.pid, signal.SIGSTOP)
        start = int(streamer.ask("position")[1])
        # Far more than the stream's bound (64 MiB) and the connections' buffers meanwhile.
        beyond = 4 * (64 << 20) // 40
        assert wait_until(lambda: int(streamer.ask("position")[1]) - start > beyond, 120)
        os.kill(stopped.proc.pid, signal.SIGCONT)
        # Once it took its queue in, a position tells it what it missed.
        assert wait_until(lambda: int(stopped.ask()[2]) > 0, 120)
        done = streamer.ask("stop")
        assert done[0] == "done"
        total = int(done[1])

        def counts(reader):
            received, _, lost, dropped = map(int, reader.ask())
            return received, lost, dropped

        assert wait_until(lambda: sum(counts(reading)[:2]) >= total and sum(counts(stopped)[:2]) >= total, 60)
        for reader in readers:
            received, lost, dropped = counts(reader)
            assert received + lost == total and dropped == 0, (received, lost, total)
            assert received % size == 0 and lost % size == 0, "whole batches"
        assert counts(stopped)[1] >= beyond // 2
        if counts(reading)[1] != 0:
            pytest.xfail("the reader that kept up lost %d events to the stopped one's queue" % counts(reading)[1])
    finally:
        for process in [*readers, streamer]:
            process.end()
