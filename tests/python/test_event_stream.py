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
    that kept reading loses nothing: the stopped one's connection is ended before its queue fills
    the bound."""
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
        assert counts(reading)[1] == 0, "the reader that kept up lost events to the stopped one's queue"
    finally:
        for process in [*readers, streamer]:
            process.end()


def _streamer_and_readers(build_dir, readers, size=1024, rate=1000000):
    streamer = Process([str(build_dir / "bin" / "vantor-event-streamer"), "tcp://127.0.0.1:*", "paced", str(rate),
                        str(size)])
    words = streamer.ready.split()
    assert len(words) == 2 and words[0] == "ready"
    made = [Process([str(build_dir / "bin" / "vantor-event-counter"), words[1]]) for _ in range(readers)]
    assert [r.ready for r in made] == ["ready"] * readers
    return streamer, words[1], made


def _join(build_dir, endpoint, readers):
    """One more `vantor-event-counter` process reading the stream, kept in `readers` (so that it is ended however
    the test ends) once it said it is ready; that reader."""
    readers.append(Process([str(build_dir / "bin" / "vantor-event-counter"), endpoint]))
    assert readers[-1].ready == "ready"
    return readers[-1]


def _counts(reader):
    received, batches, lost, dropped = map(int, reader.ask())
    return received, batches, lost, dropped


def _received_and_lost(reader):
    """What reached the reader's sink, and what did not: lost on the way (its receiving node counts those) or
    dropped at the sink's own bounded input (a burst of more batches than it holds, as one that runs again after a
    stop takes in)."""
    received, _, lost, dropped = _counts(reader)
    return received, lost + dropped


def _accounted(reader, total):
    """The reader's (received, lost) once they account for every event of a run of `total` (each reader takes the
    run's last batches in its own time)."""
    wait_until(lambda: sum(_received_and_lost(reader)) >= total, 20)
    return _received_and_lost(reader)


def _run_ends_whole_at(streamer, reader):
    """Stops the run; the reader's (received, lost) once they account for every event of it."""
    done = streamer.ask("stop")
    assert done[0] == "done"
    total = int(done[1])
    return (total, *_accounted(reader, total))


def test_a_reader_that_read_alone_goes_on_reading_when_another_joins(build_dir):
    streamer, _, readers = _streamer_and_readers(build_dir, 1)
    try:
        first = readers[0]
        assert wait_until(lambda: _counts(first)[1] > 0, 60)
        streamer.tell("go")
        # More batches than the queue of a shared socket holds at this size (about 800).
        assert wait_until(lambda: _counts(first)[1] > 2000, 60)
        second = _join(build_dir, streamer.ready.split()[1], readers)
        assert wait_until(lambda: _counts(second)[0] > 100000, 60), "the second one reads"
        total, received, lost = _run_ends_whole_at(streamer, first)
        assert (received, lost) == (total, 0), "the first reader kept up: it lost nothing"
    finally:
        for process in [*readers, streamer]:
            process.end()


def test_a_tcp_connection_to_the_port_that_is_no_subscriber_costs_the_reader_nothing(build_dir):
    import socket
    streamer, endpoint, readers = _streamer_and_readers(build_dir, 1)
    try:
        reader = readers[0]
        assert wait_until(lambda: _counts(reader)[1] > 0, 60)
        streamer.tell("go")
        assert wait_until(lambda: _counts(reader)[1] > 2000, 60)
        host, port = endpoint.rsplit(":", 1)
        with socket.create_connection((host.split("//")[1], int(port)), timeout=30) as probe:
            # The stream's greeting: ZeroMQ took the connection in.
            assert probe.recv(10)
            seen = int(streamer.ask("position")[1])
            # Batches went while it was open.
            assert wait_until(lambda: int(streamer.ask("position")[1]) > seen + 100000, 60)
        total, received, lost = _run_ends_whole_at(streamer, reader)
        assert (received, lost) == (total, 0), "the reader kept up: it lost nothing"
    finally:
        for process in [*readers, streamer]:
            process.end()


def test_two_readers_keep_up_when_the_batches_grow_from_tiny_to_large(build_dir):
    # Batches of 8,192 events: a shared socket's queue holds about a hundred of them.
    streamer, _, readers = _streamer_and_readers(build_dir, 2, size=8192)
    try:
        # Probes of one event every 2 ms: far more than a queue holds of the large batches that follow.
        assert wait_until(lambda: all(_counts(r)[1] > 1000 for r in readers), 60)
        streamer.tell("go")
        assert wait_until(lambda: int(streamer.ask("position")[1]) > 1000000, 60)
        total, received, lost = _run_ends_whole_at(streamer, readers[0])
        assert (received, lost) == (total, 0), "neither lost anything"
        assert _accounted(readers[1], total) == (total, 0)
    finally:
        for process in [*readers, streamer]:
            process.end()


def test_a_stopped_reader_left_alone_reads_again_when_it_runs_again(build_dir):
    streamer, _, readers = _streamer_and_readers(build_dir, 2)
    try:
        assert wait_until(lambda: all(_counts(r)[1] > 0 for r in readers), 60)
        reading, stopped = readers
        streamer.tell("go")
        assert wait_until(lambda: _counts(reading)[0] > 0, 60)
        os.kill(stopped.proc.pid, signal.SIGSTOP)
        start = int(streamer.ask("position")[1])
        # Far more than its queue and the connections' buffers meanwhile.
        beyond = 2 * (64 << 20) // 40
        assert wait_until(lambda: int(streamer.ask("position")[1]) - start > beyond, 120)
        # The one that kept up ends; batches go after it left.
        reading.proc.stdin.close()
        assert reading.proc.wait(10) == 0
        left = int(streamer.ask("position")[1])
        assert wait_until(lambda: int(streamer.ask("position")[1]) > left + 100000, 60)
        os.kill(stopped.proc.pid, signal.SIGCONT)
        assert wait_until(lambda: int(streamer.ask("position")[1]) > left + 1000000, 60)
        total, received, lost = _run_ends_whole_at(streamer, stopped)
        # Its connection was ended while the other read (its queue went with it): it connects again and
        # reads what comes after it runs again.
        assert received + lost == total and received > 500000, (received, lost, total)
    finally:
        for process in [*readers, streamer]:
            process.end()



def test_a_reader_that_joined_a_lone_one_and_is_stopped_costs_the_other_nothing(build_dir):
    streamer, endpoint, readers = _streamer_and_readers(build_dir, 1)
    try:
        reading = readers[0]
        assert wait_until(lambda: _counts(reading)[1] > 0, 60)
        streamer.tell("go")
        # Fewer batches than a shared queue holds: the joining does not stop the first reader.
        assert wait_until(lambda: _counts(reading)[1] > 100, 60)
        joined = _join(build_dir, endpoint, readers)
        assert wait_until(lambda: _counts(joined)[1] > 0, 60)
        os.kill(joined.proc.pid, signal.SIGSTOP)
        start = int(streamer.ask("position")[1])
        beyond = 4 * (64 << 20) // 40
        assert wait_until(lambda: int(streamer.ask("position")[1]) - start > beyond, 120)
        os.kill(joined.proc.pid, signal.SIGCONT)
        assert wait_until(lambda: _counts(joined)[2] > 0, 120)
        total, received, lost = _run_ends_whole_at(streamer, reading)
        assert (received, lost) == (total, 0), "the reader that kept up lost nothing"
    finally:
        for process in [*readers, streamer]:
            process.end()

# A stream that carries nothing, reached by 1,100 TCP connections that come and go (a health check, a port
# scanner, readers started again and again), then moved to another endpoint and let go.
IDLE_STREAM_MANY_CONNECTIONS = """
import socket
from ostrel import graph

def free():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]

g = graph.EventFilterGraph()
streamer = g.get_node(g.add_filter_node("VantorEventStreamer"))
port = free()
streamer.set_streamer_endpoint("tcp://127.0.0.1:%d" % port)
greeted = 0
for _ in range(1100):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as c:
        c.settimeout(5)
        try:
            greeted += c.recv(10) != b""
        except OSError:
            break
print("greeted", greeted, flush=True)
streamer.set_streamer_endpoint("tcp://127.0.0.1:%d" % free())
print("moved", flush=True)
del streamer, g
print("gone", flush=True)
"""


def test_an_idle_stream_that_many_connections_reached_takes_more_moves_and_goes(build_dir, tmp_path):
    import sys
    output = tmp_path / "output"
    with open(output, "w") as out:
        child = subprocess.Popen([*ENDS_WITH_STARTER, sys.executable, "-c", IDLE_STREAM_MANY_CONNECTIONS], stdout=out,
                                 text=True, **OWN_GROUP)
    try:
        ended = child.wait(30) == 0
    except subprocess.TimeoutExpired:
        ended = False
    finally:
        child.kill()
        child.wait(10)
    assert (ended, output.read_text().split("\n")) == (True, ["finished bindings", "greeted 1100", "moved", "gone", ""])


def test_a_reader_stopped_while_alone_counts_what_it_lost_when_another_joins_meanwhile(build_dir):
    """A reader read alone and is stopped; its queue holds the bound. Another joins meanwhile, whose position goes
    behind the stopped one's queue, and must read; the stopped one's connection is ended, its queue let go with that
    position. Run again, it reads what its connection held, connects again and must still count exactly what it
    lost: from the position it got when it joined alone (it counts from positions)."""
    streamer, endpoint, readers = _streamer_and_readers(build_dir, 1)
    try:
        stopped = readers[0]
        assert wait_until(lambda: _counts(stopped)[1] > 0, 60)
        streamer.tell("go")
        assert wait_until(lambda: _counts(stopped)[0] > 0, 60)
        os.kill(stopped.proc.pid, signal.SIGSTOP)
        start = int(streamer.ask("position")[1])
        # Past the bound and the connection's buffers: batches are dropped.
        assert wait_until(lambda: int(streamer.ask("position")[1]) - start > 2 * (64 << 20) // 40, 120)
        joined = _join(build_dir, endpoint, readers)
        assert wait_until(lambda: _counts(joined)[0] > 100000, 60), "the one that joined reads"
        os.kill(stopped.proc.pid, signal.SIGCONT)
        # It reads what its connection held, connects again, and reads on: it accounts for the stream up to here.
        here = int(streamer.ask("position")[1])
        wait_until(lambda: sum(_received_and_lost(stopped)) >= here, 60)
        total, received, lost = _run_ends_whole_at(streamer, stopped)
        assert received + lost == total, "received %d + lost %d of %d: %d uncounted" % (
            received, lost, total, total - received - lost)
    finally:
        for process in [*readers, streamer]:
            process.end()


def test_a_receiving_node_asks_for_positions_only_once_it_takes_everything(build_dir):
    """A receiving node subscribes to everything and to the topic that asks for positions. A stream that hears the
    topic sends a position at once, to the subscribers that take it then: one that does not take everything yet
    misses it (on a loaded machine the two subscriptions may come apart), and stopped while alone it is then cut
    without a position to count its loss from. Its subscriptions reach a publisher everything first."""
    context = zmq.Context()
    publisher = context.socket(zmq.XPUB)
    reader = None
    try:
        publisher.setsockopt(zmq.XPUB_VERBOSE, 1)
        publisher.setsockopt(zmq.RCVTIMEO, 30000)
        publisher.bind("tcp://127.0.0.1:*")
        endpoint = publisher.getsockopt(zmq.LAST_ENDPOINT).decode()
        reader = Process([str(build_dir / "bin" / "vantor-event-counter"), endpoint])
        assert reader.ready == "ready"
        assert [publisher.recv(), publisher.recv()] == [b"\x01", b"\x01ostrel: counts from stream positions"]
    finally:
        if reader:
            reader.end()
        publisher.close(0)
        context.term()


def test_a_receiving_node_whose_endpoint_is_set_again_counts_every_event(build_dir):
    """A client started again runs its set-up again, the receiver's endpoint among it (the visualiser's step 2). It
    must still account for every event of the stream, as received or as lost; the stream drops nothing, and the node
    already subscribed there goes on as it was."""
    streamer, _, readers = _streamer_and_readers(build_dir, 1)
    try:
        reader = readers[0]
        assert wait_until(lambda: _counts(reader)[1] > 0, 60)
        streamer.tell("go")
        assert wait_until(lambda: _counts(reader)[0] > 0, 60)
        for _ in range(50):
            reader.ask("again")
            here = int(streamer.ask("position")[1])
            assert wait_until(lambda: int(streamer.ask("position")[1]) > here + 20000, 60)
        total, received, lost = _run_ends_whole_at(streamer, reader)
        assert received + lost == total, "received %d + lost %d of %d: %d uncounted" % (
            received, lost, total, total - received - lost)
        assert lost == 0
    finally:
        for process in [*readers, streamer]:
            process.end()


def _stop_beside(build_dir, streamer, endpoint, readers, stopped, bounds=4):
    """Runs the stream with `stopped` stopped (all at once) past four bounds, then runs them again and ends the
    run; the total."""
    assert wait_until(lambda: all(_counts(r)[1] > 0 for r in readers), 60)
    streamer.tell("go")
    assert wait_until(lambda: all(_counts(r)[0] > 0 for r in readers), 60)
    for reader in stopped:
        os.kill(reader.proc.pid, signal.SIGSTOP)
    start = int(streamer.ask("position")[1])
    beyond = bounds * (64 << 20) // 40
    assert wait_until(lambda: int(streamer.ask("position")[1]) - start > beyond, 120)
    for reader in stopped:
        os.kill(reader.proc.pid, signal.SIGCONT)
    # Once each took its queue in and connected again, a position tells it what it missed.
    assert wait_until(lambda: all(_counts(r)[2] > 0 for r in stopped), 120)
    done = streamer.ask("stop")
    assert done[0] == "done"
    return int(done[1])


def test_two_readers_stopped_at_once_cost_a_third_that_kept_reading_nothing(build_dir):
    """Two of three readers are stopped together (one machine swapped out, two terminals' Ctrl-Z): each holds
    about as much of the bound as the other. The one that kept reading must lose nothing; each stopped one counts
    exactly what it lost."""
    streamer, endpoint, readers = _streamer_and_readers(build_dir, 3)
    try:
        reading, *stopped = readers
        total = _stop_beside(build_dir, streamer, endpoint, readers, stopped)
        for reader in stopped:
            received, lost = _accounted(reader, total)
            assert received + lost == total, (received, lost, total)
        assert _accounted(reading, total) == (total, 0), "the reader that kept up lost events to the stopped ones"
    finally:
        for process in [*readers, streamer]:
            process.end()


@pytest.mark.parametrize("idle", ["tcp connection", "subscriber of another topic"])
def test_an_idle_connection_to_the_stream_does_not_make_a_stopped_reader_cost_the_other_its_events(build_dir, idle):
    """A connection at the stream's port that takes none of its batches (a port check left open, a SUB socket
    whose topic no batch has) was there when two readers joined; one reader is stopped. The idle connection is
    not behind in anything it reads; the reader that kept reading must lose nothing."""
    import socket
    streamer = Process([str(build_dir / "bin" / "vantor-event-streamer"), "tcp://127.0.0.1:*", "paced", "1000000",
                        "1024"])
    words = streamer.ready.split()
    endpoint = words[1]
    host, port = endpoint.rsplit(":", 1)
    context = zmq.Context()
    probe = other = None
    readers = []
    try:
        if idle == "tcp connection":
            probe = socket.create_connection((host.split("//")[1], int(port)), timeout=30)
            assert probe.recv(10)
        else:
            other = context.socket(zmq.SUB)
            other.setsockopt(zmq.SUBSCRIBE, b"\xff\xff\xff\xff")
            other.connect(endpoint)
        readers = [Process([str(build_dir / "bin" / "vantor-event-counter"), endpoint]) for _ in range(2)]
        assert [r.ready for r in readers] == ["ready"] * 2
        reading, stopped = readers
        total = _stop_beside(build_dir, streamer, endpoint, readers, [stopped])
        received, lost = _accounted(stopped, total)
        assert received + lost == total, (received, lost, total)
        assert _accounted(reading, total) == (total, 0), "the reader that kept up lost events to the stopped one"
    finally:
        for process in [*readers, streamer]:
            process.end()
        if probe:
            probe.close()
        if other:
            other.close(0)
        context.term()


@pytest.mark.parametrize("count, rate", [(3, 1000000), (2, 4000000), (3, 4000000)])
def test_one_stopped_reader_of_several_costs_the_others_nothing_and_counts_its_loss(build_dir, count, rate):
    streamer, endpoint, readers = _streamer_and_readers(build_dir, count, rate=rate)
    try:
        stopped, *reading = readers
        total = _stop_beside(build_dir, streamer, endpoint, readers, [stopped], bounds=8)
        received, lost = _accounted(stopped, total)
        assert received + lost == total and lost > 0, (received, lost, total)
        for reader in reading:
            assert _accounted(reader, total) == (total, 0), "a reader that kept up lost events to the stopped one"
    finally:
        for process in [*readers, streamer]:
            process.end()


def test_a_reader_that_subscribed_a_while_after_it_connected_is_not_taken_for_the_stopped_one(build_dir):
    """A SUB socket connects, and subscribes only seconds later (connect, then set up, then subscribe), while
    another reader joined meanwhile; from then on it reads every batch. One reader is then stopped: the readers
    that kept reading, the late subscriber among them, lose nothing."""
    import threading
    streamer, endpoint, readers = _streamer_and_readers(build_dir, 2)
    context = zmq.Context()
    late = context.socket(zmq.SUB)
    late.setsockopt(zmq.LINGER, 0)
    sources = []
    reading_late = threading.Event()
    done = threading.Event()

    def read():
        poller = zmq.Poller()
        poller.register(late, zmq.POLLIN)
        while not done.is_set():
            if not poller.poll(50):
                continue
            frames = late.recv_multipart()
            if len(frames) == 2 and len(frames[1]) >= 40:
                source = RECORD.unpack_from(frames[1])[0]
                if source != 0:
                    sources.append(source)
                    reading_late.set()

    thread = threading.Thread(target=read)
    try:
        stopped = readers[1]
        assert wait_until(lambda: all(_counts(r)[1] > 0 for r in readers), 60)
        monitor = late.get_monitor_socket(zmq.EVENT_HANDSHAKE_SUCCEEDED)
        late.connect(endpoint)
        assert monitor.poll(30000)
        late.disable_monitor()
        monitor.close(0)
        # It joins while the late one is connected and has not subscribed; before the run, so that it reads all of
        # it.
        late_reader = _join(build_dir, endpoint, readers)
        assert wait_until(lambda: _counts(late_reader)[1] > 0, 60)
        streamer.tell("go")
        assert wait_until(lambda: all(_counts(r)[0] > 0 for r in readers), 60)
        here = int(streamer.ask("position")[1])
        # Three seconds of the stream (120 MB) before it subscribes.
        assert wait_until(lambda: int(streamer.ask("position")[1]) > here + 3000000, 60)
        thread.start()
        late.setsockopt(zmq.SUBSCRIBE, b"")
        assert reading_late.wait(30)
        os.kill(stopped.proc.pid, signal.SIGSTOP)
        start = int(streamer.ask("position")[1])
        assert wait_until(lambda: int(streamer.ask("position")[1]) - start > 8 * (64 << 20) // 40, 120)
        os.kill(stopped.proc.pid, signal.SIGCONT)
        assert wait_until(lambda: _counts(stopped)[2] > 0, 120)
        total = int(streamer.ask("stop")[1])
        for reader in (readers[0], readers[2]):
            assert _accounted(reader, total) == (total, 0), "a reader that kept up lost events to the stopped one"
        assert wait_until(lambda: sources and sources[-1] == total // 1024, 20)
        gaps = [(a, b) for a, b in zip(sources, sources[1:]) if b != a + 1]
        assert gaps == [], "the late subscriber, which read all the time, lost batches"
    finally:
        done.set()
        if thread.is_alive():
            thread.join(10)
        late.close(0)
        context.term()
        for process in [*readers, streamer]:
            process.end()


@pytest.mark.parametrize("size, rate", [(4, 400000), (16, 1000000)])
def test_a_stopped_reader_of_small_batches_costs_the_other_nothing(build_dir, size, rate):
    """Batches of a few events: a message's cost against the bound is mostly its fixed overhead, far more than
    its bytes on the connection. One reader is stopped past the bound (more than twice its worth in events): the
    other must lose nothing, the stopped one counts what it lost."""
    streamer, endpoint, readers = _streamer_and_readers(build_dir, 2, size=size, rate=rate)
    try:
        reading, stopped = readers
        total = _stop_beside(build_dir, streamer, endpoint, readers, [stopped], bounds=1)
        received, lost = _accounted(stopped, total)
        assert received + lost == total and lost > 0, (received, lost, total)
        assert _accounted(reading, total) == (total, 0), "the reader that kept up lost events to the stopped one"
    finally:
        for process in [*readers, streamer]:
            process.end()


def test_a_stopped_reader_is_cut_however_often_others_subscribe_meanwhile(build_dir):
    """Batches larger than what a stopped reader's connection takes in (262,144 events, 10 MB); one reader is
    stopped before the run, and meanwhile another program subscribes again and again (a monitor's SUB socket, readers
    that come and go), each subscription heard by the stream. The stopped one took little since it joined, no more
    than one batch, but it sent nothing since: it has not just subscribed, and holds the bound as before. The reader
    that kept reading must lose nothing."""
    streamer, endpoint, readers = _streamer_and_readers(build_dir, 2, size=262144, rate=2000000)
    context = zmq.Context()
    other = context.socket(zmq.SUB)
    other.setsockopt(zmq.LINGER, 0)
    other.connect(endpoint)
    try:
        reading, stopped = readers
        assert wait_until(lambda: all(_counts(r)[1] > 0 for r in readers), 60)
        os.kill(stopped.proc.pid, signal.SIGSTOP)
        streamer.tell("go")
        assert wait_until(lambda: _counts(reading)[0] > 0, 60)
        start = last = int(streamer.ask("position")[1])
        topics = 0
        # A topic of its own for every batch that goes, past eight bounds.
        while last - start < 8 * (64 << 20) // 40:
            here = int(streamer.ask("position")[1])
            if here > last:
                other.setsockopt(zmq.SUBSCRIBE, b"\xfe%d" % topics)
                topics += 1
                last = here
        assert topics > 10
        os.kill(stopped.proc.pid, signal.SIGCONT)
        assert wait_until(lambda: _counts(stopped)[2] > 0, 120)
        total = int(streamer.ask("stop")[1])
        received, lost = _accounted(stopped, total)
        assert received + lost == total and lost > 0, (received, lost, total)
        assert _accounted(reading, total) == (total, 0), "the reader that kept up lost events to the stopped one"
    finally:
        other.close(0)
        context.term()
        for process in [*readers, streamer]:
            process.end()
