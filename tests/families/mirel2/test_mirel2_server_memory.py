"""A device server streaming an emulated mirel2 chip without end (unthrottled) keeps its memory
under a fixed ceiling with no client on its stream and with a client that stops reading, and its
counters account for every word the chip sent: once a phase's stream stops and the road drains,
the words the chip emitted in the phase are the events the streamer published plus every drop on
the road, each counted where a client reads it. What waited for a stopped link, up to its bound,
is given back once the link has sent it.

The test ends each phase on counters: once the chip has sent far more than every bound on the
road can hold. For a timed soak of the same phases, run this file:

    OSTREL_BUILD_DIR=build PYTHONPATH=build/python python3 tests/families/mirel2/test_mirel2_server_memory.py 20
"""
import itertools
import pathlib
import sys
import threading
import time

import pytest
import zmq

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "python"))  # as the tests' conftest does

import ostrel  # noqa: E402
from flood import DRAIN_TIMEOUT, link_module_drops  # noqa: E402
from mirel2_kits import SERVER_SCRIPT, kit_servers  # noqa: E402
from ostrel.mirel2 import configuration as cfg  # noqa: E402
from mutated_frames import calls, mutated, recording, report_frame  # noqa: E402
from servers import ScriptServer, mirror, wait_until  # noqa: E402
from test_emulation import emulation_built  # noqa: E402

CLIENT_ID = 9
SERIAL = "KIT-MEM"
# Every bound on the road together (module inbox and packet pool, the model's and the
# converter's batch pools, the converter's and the streamer's inputs, the streamer's send
# queue) holds well under this; without bounds the server grew by 0.4-0.8 GB each second.
CEILING_BYTES = 512 << 20
# A phase lasts until the chip has sent this many events more: several times what the bounds
# can hold, so a road that kept them all would pass the ceiling.
PHASE_EVENTS = 60_000_000


def resident_bytes(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no VmRSS for process %d" % pid)


class Road:
    """The kit opened through the server's controller, its model wired into the server's stream."""

    def __init__(self, server, kits):
        self.server, self.kits = server, kits
        (info,) = [i for i in kits.DeviceController.get_unopened_devices() if i.device_type_name == "Mirel2DevKit"]
        kits.DeviceController.open_device(info, "kit")
        self.board = kits.kit.get_daughter_board(0)
        self.module = self.board.get_io_module()
        self.converter, self.streamer = kits.stream.get_node(0), kits.stream.get_node(1)
        assert self.board.get_model_source_node().add_destination(kits.stream.get_node_input(0))
        self.words = [ostrel._emulation.mirel2_spike_word(i % 9, i % 1024, i % 64, (7 * i) % 64, 0)
                      for i in range(4096)]

    def emitted(self):
        return self.server.ask("emitted", SERIAL)

    def counts(self):
        """Words and events so far, by where: what the streamer published (handed to its socket,
        with or without a subscriber), and every drop on the road in words (one word is one
        event): the chip module's inbox, its undecoded packets and pieces, the link's, the
        converter's input and the streamer's (its input, and what its send queue had no room
        for)."""
        drops = link_module_drops(self.module, self.kits.kit.get_link_statistics, self.converter)
        drops["converter input"] = drops.pop("counter input")
        drops["streamer"] = self.streamer.get_dropped_events()
        return self.server.ask("published", SERIAL), drops

    def phase(self, name, done, deadline_s):
        """Streams until done(words sent, drops by where, both since the phase began) holds, then stops the chip and
        waits for the road to drain; answers the phase's Account."""
        first, (published_before, drops_before) = self.emitted(), self.counts()
        peak = 0
        deadline = time.monotonic() + deadline_s
        self.server.ask("play", SERIAL, self.words, 0, 0, False)  # without end
        try:
            while True:
                peak = max(peak, resident_bytes(self.server.proc.pid))
                sent, drops = self.emitted() - first, self.counts()[1]
                if done(sent, {where: drops[where] - drops_before[where] for where in drops}):
                    break
                assert time.monotonic() < deadline, "the chip sent only %d events in %d s" % (sent, deadline_s)
                time.sleep(0.05)  # a counter to watch, not a time to wait for
        finally:
            self.server.ask("stop_output", SERIAL)
        emitted = self.emitted() - first
        drain_deadline = time.monotonic() + DRAIN_TIMEOUT
        while True:
            peak = max(peak, resident_bytes(self.server.proc.pid))
            published, drops = self.counts()
            account = Account(name, peak, emitted, published - published_before,
                              {where: drops[where] - drops_before[where] for where in drops})
            if account.accounted >= emitted or time.monotonic() > drain_deadline:
                return account
            time.sleep(0.01)  # a road to watch, not a time to wait for


class Account:
    """A phase: the peak resident size, the words the chip emitted, the events the streamer published
    and the drops by where, all counted over the phase alone."""

    def __init__(self, name, peak, emitted, published, drops):
        self.name, self.peak, self.emitted, self.published, self.drops = name, peak, emitted, published, drops

    @property
    def accounted(self):
        return self.published + sum(self.drops.values())

    def __repr__(self):
        return "%s: emitted %d = published %d + dropped %d (%s)%s" % (
            self.name, self.emitted, self.published, sum(self.drops.values()),
            ", ".join("%s %d" % item for item in self.drops.items() if item[1]) or "none",
            "" if self.accounted == self.emitted else " -- accounted %d" % self.accounted)


def run(server, kits, done_without_client, done_stalled, deadline_s):
    """Both phases; answers (baseline, [Account of each phase])."""
    import zmq

    road = Road(server, kits)
    baseline = resident_bytes(server.proc.pid)
    results = [road.phase("no client", done_without_client, deadline_s)]
    # A subscriber that never reads: what the server holds for it is its own bound's worth.
    context = zmq.Context()
    stalled = context.socket(zmq.SUB)
    stalled.setsockopt(zmq.RCVHWM, 0)
    stalled.setsockopt(zmq.SUBSCRIBE, b"")
    stalled.connect(server.stream)
    try:
        results.append(road.phase("stalled client", lambda sent, drops: done_stalled(sent, drops) and drops["streamer"] > 0,
                                  deadline_s))
    finally:
        stalled.close(linger=0)
        context.term()
    return baseline, results


def report(baseline, results):
    return "; ".join("%r; peak %.0f MiB over a baseline of %.0f MiB" % (account, account.peak / 2**20, baseline / 2**20)
                     for account in results)


@pytest.fixture
def kit_road(build_dir):
    for start in kit_servers(build_dir, CLIENT_ID):
        yield start(SERIAL)


def test_an_endless_stream_keeps_the_server_under_its_memory_ceiling(kit_road):
    server, kits = kit_road
    enough = lambda sent, drops: sent >= PHASE_EVENTS  # noqa: E731
    baseline, results = run(server, kits, enough, enough, 600)
    text = report(baseline, results)
    print(text)
    for account in results:
        assert account.peak - baseline < CEILING_BYTES, text
        assert account.emitted >= PHASE_EVENTS, text
        # Every word the chip sent in the phase was published or dropped where a client reads it.
        assert account.accounted == account.emitted, text
    # The stalled client cost the server only its own bound: the streamer let the rest go, counted.
    assert results[1].drops["streamer"] > 0, text


# What the link's outgoing queue holds while the link is stopped, and what a call past it is told.
OUTGOING_BOUND = 262144
QUEUE_FULL = ("A packet for the board was dropped: the outgoing queue is full (%d packets waiting; is the link "
              "running?)" % OUTGOING_BOUND)
# The input events of a default configuration, and the packets they go in.
CONFIGURATION_EVENTS = 321


def memory(server):
    """The server's resident bytes and its allocator's bytes in use."""
    return server.ask("memory", SERIAL)


def applied_until_full(model, configuration, threads=4):
    """Applies from several threads until the link's queue refuses them; answers how many went in
    and the first refusal's text. Each thread goes on once past the bound: the next apply is refused too."""
    taken, refusals, lock = [0], [], threading.Lock()

    def run():
        past = 0
        while past < 2:
            try:
                model.apply_configuration(configuration)
            except RuntimeError as error:
                with lock:
                    refusals.append(str(error))
                past += 1
                continue
            with lock:
                taken[0] += 1

    workers = [threading.Thread(target=run) for _ in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    return taken[0], refusals


def drained(server, kit, events, timeout=480):
    """Waits until the chip has parsed that many events (20 s a turn at most), then for a call of the
    link's, which its thread answers between writes; answers the events parsed. A backlog at the bound
    took 240 s on two cores, one of them busy with another process."""
    deadline = time.monotonic() + timeout
    while not server.ask("await_input_events", SERIAL, events):
        assert time.monotonic() < deadline, "the backlog did not drain: %d of %d events" % (
            server.ask("chip", SERIAL, "input_event_count"), events)
    kit.get_link_statistics()
    return server.ask("chip", SERIAL, "input_event_count")


def test_a_stopped_links_backlog_gives_its_memory_back_once_it_has_drained(kit_road):
    """Measured from a fresh server, before its first backlog: what a first backlog leaves held for good
    stays held after every drain. The emulated chip keeps only its counts: its records of what it was
    sent (its first 65,536 packets and first million events, some 40 MiB) are the test board's, not the
    server's."""
    server, kits = kit_road
    (info,) = [i for i in kits.DeviceController.get_unopened_devices() if i.device_type_name == "Mirel2DevKit"]
    kits.DeviceController.open_device(info, "kit")
    kit = kits.kit
    model = kit.get_daughter_board(0).get_model()
    configuration = cfg.MirelConfiguration()
    server.ask("chip", SERIAL, "keep_records", False)
    before = memory(server)

    kit.stop_reader_writer()
    taken, refusals = applied_until_full(model, configuration)
    at_bound = memory(server)
    # The bound holds: every apply past it is refused whole, with the queue's text.
    assert refusals and set(refusals) == {QUEUE_FULL}, refusals[:3]
    assert taken == OUTGOING_BOUND // 8, taken  # 8 packets an apply; the one that did not fit withdrew its own
    kit.start_reader_writer()
    events = server.ask("chip", SERIAL, "input_event_count")
    drained(server, kit, events + taken * CONFIGURATION_EVENTS)
    after = memory(server)

    mib = {key: "%.1f/%.1f/%.1f MiB" % (before[key] / 2**20, at_bound[key] / 2**20, after[key] / 2**20)
           for key in before}
    text = "before the first stop, at the bound, drained: %s" % mib
    print(text)
    # The backlog was there (about 70 MiB of packets)...
    assert at_bound["rss"] - before["rss"] > 48 << 20, text
    # ...and is given back once it has drained. Before the pool's slabs, 56-58 MiB stayed resident, free
    # in the heap; with them, 22 MiB: the 16 MiB of spent buffers the pool kept for reuse and the
    # queue's blocks, 2 MiB free in the heap. Now 5.3 MiB: the few slabs that hold what the pool
    # keeps, and the code that ran for the first time.
    assert after["rss"] - before["rss"] < 8 << 20, text
    if "in_use" in before:
        assert after["in_use"] - before["in_use"] < 2 << 20, text
        assert after["free"] - before["free"] < 1 << 20, text


FLOOD_PEER = 12
FLOOD_FRAMES = 200_000
FLOOD_SOCKETS = 4


class Answers:
    """What a peer's subscriber receives, read on a thread of its own: the uuid texts it has seen among them."""

    def __init__(self, context, pub, peer):
        self.sub = context.socket(zmq.SUB)
        self.sub.setsockopt(zmq.LINGER, 0)
        self.sub.connect(pub)
        self.sub.setsockopt(zmq.SUBSCRIBE, str(peer).encode())
        self.count, self.seen, self.stop = 0, set(), threading.Event()
        self.looked_for = set()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while not self.stop.is_set():
            if not self.sub.poll(20):
                continue
            body = self.sub.recv_multipart()[-1]
            self.count += 1
            for uuid in list(self.looked_for):
                if uuid.encode() in body:
                    self.seen.add(uuid)

    def close(self):
        self.stop.set()
        self.thread.join()
        self.sub.close()


def reports_answered(pushers, answers, name, timeout):
    """Sends a report over each connection, and again each half second, until one of each connection's is
    answered; answers whether all were within timeout seconds. The publisher drops what its subscriber has
    not read past its high-water mark (the flood's answers, a report's among them): a report is asked again."""
    deadline = time.monotonic() + timeout
    prefixes = ["%s-%d-" % (name, i) for i in range(len(pushers))]

    def waiting():
        seen = list(answers.seen)
        return [i for i, prefix in enumerate(prefixes) if not any(uuid.startswith(prefix) for uuid in seen)]

    for attempt in itertools.count():
        for i in waiting():
            tag = "%s%d" % (prefixes[i], attempt)
            answers.looked_for.add(tag)
            pushers[i].send_multipart(report_frame(1, FLOOD_PEER, tag))
        if wait_until(lambda: not waiting(), timeout=0.5):
            return True
        if time.monotonic() > deadline:
            return False


def test_a_peers_mutated_frames_leave_nothing_held_once_they_are_refused(build_dir):
    """Mutated copies of a client's real calls from a peer of their own, sent at once over several
    connections: the server refuses them (or runs what is valid in them) and, once they are
    handled, holds no more than before. It took them in faster than it handled them, and the
    messages it held for that stayed held (a quarter of the frames' count in queue blocks)."""
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    server = ScriptServer(SERVER_SCRIPT, "kit server", [], timeout=60)
    context = zmq.Context()
    try:
        with recording(server.pub, server.pull) as (pull, pub, recorded):
            kits = mirror(pub, pull, CLIENT_ID, "kits")
            controller = kits.DeviceController
            controller.get_unopened_devices()
            controller.get_opened_devices()
            kits.stream.get_node(1).get_dropped_events()
            kits.output_counter.get_count()
            node = kits.graph.add_filter_node("Mirel2DvsToVantorConverter")
            kits.graph.has_node(node)
            kits.graph.remove(node)
            with pytest.raises(RuntimeError):
                kits.graph.add_filter_node("no such node")
            # A frame that makes a graph node makes one as often as a mutation leaves it valid: the peer's own.
            frames = [f for f in calls(recorded) if b"Mirel2DvsToVantorConverter" not in f[1]]
            assert len(frames) >= 6, [len(f[1]) for f in calls(recorded)]
            flood = mutated(frames, FLOOD_FRAMES, FLOOD_PEER)
            answers = Answers(context, server.pub, FLOOD_PEER)
            pushers = []
            for _ in range(FLOOD_SOCKETS):
                push = context.socket(zmq.PUSH)
                push.setsockopt(zmq.LINGER, 0)
                push.setsockopt(zmq.SNDHWM, 0)  # the peer queues its whole flood at once
                push.connect(server.pull)
                pushers.append(push)
            # Each connection has reached the server once a report of its own is answered.
            assert reports_answered(pushers, answers, "warm-up", 50), "the peer's connections reached no subscriber"
            before = memory(server)
            for i, frame in enumerate(flood):
                pushers[i % FLOOD_SOCKETS].send_multipart(frame)
            during = memory(server)
            # Each connection's frames are handled in order: once a report sent after them is answered, all were.
            assert reports_answered(pushers, answers, "last", 240), "the flood was not handled in 240 s"
            assert controller.get_opened_devices() == []  # the client goes on, behind whatever the flood left queued
            after = memory(server)
            answers.close()
            for push in pushers:
                push.close()
            ostrel.close_remote_node("kits")
    finally:
        context.term()
        server.close()
    mib = {key: "%.1f/%.1f/%.1f MiB" % (before[key] / 2**20, during[key] / 2**20, after[key] / 2**20)
           for key in before}
    text = "before, while sending, handled: %s; %d answers read" % (mib, answers.count)
    print(text)
    assert answers.count > FLOOD_FRAMES // 20, text  # calls refused are answered
    # Without the bound on what the server takes in ahead of handling it, 10-17 MiB stayed in use and 30 MiB more
    # resident, the channel queue's blocks; with it, 2 MiB more resident.
    assert after["rss"] - before["rss"] < 10 << 20, text
    if "in_use" in before:
        assert after["in_use"] - before["in_use"] < 4 << 20, text


def main(seconds):
    server = ScriptServer(SERVER_SCRIPT, "kit server", [SERIAL], timeout=60)
    try:
        kits = mirror(server.pub, server.pull, CLIENT_ID, "kits")
        phase_start = {}

        def lasting(name):
            def done(sent, drops):
                start = phase_start.setdefault(name, time.monotonic())
                return time.monotonic() - start >= seconds
            return done

        baseline, results = run(server, kits, lasting("no client"), lasting("stalled client"), seconds + 600)
        print(report(baseline, results))
        ostrel.close_remote_node("kits")
    finally:
        server.close()


if __name__ == "__main__":
    main(float(sys.argv[1]) if len(sys.argv) > 1 else 20.0)
