"""A device server streaming an emulated mirel2 chip without end (unthrottled) keeps its memory
under a fixed ceiling with no client on its stream and with a client that stops reading, and its
drop counters say what it let go.

The test ends each phase on counters: once the chip has sent far more than every bound on the
road can hold. For a timed soak of the same phases, run this file:

    OSTREL_BUILD_DIR=build PYTHONPATH=build/python python3 tests/families/mirel2/test_mirel2_server_memory.py 20
"""
import pathlib
import sys
import time

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "python"))  # as the tests' conftest does

import ostrel  # noqa: E402
from servers import ScriptServer, mirror  # noqa: E402
from test_emulation import emulation_built  # noqa: E402

SERVER_SCRIPT = pathlib.Path(__file__).resolve().parent / "mirel2_kit_server.py"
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
        assert self.board.get_model_source_node().add_destination(kits.stream.get_node_input(0))
        self.words = [ostrel._emulation.mirel2_spike_word(i % 9, i % 1024, i % 64, (7 * i) % 64, 0)
                      for i in range(4096)]

    def emitted(self):
        return self.server.ask("emitted", SERIAL)

    def drops(self):
        """Dropped so far: packets at the chip module's inbox, events at the converter's input and at the
        streamer (its input, and what its send queue had no room for)."""
        return {"module packets": self.board.dropped_packets(),
                "converter events": self.kits.stream.get_node(0).get_dropped_events(),
                "streamer events": self.kits.stream.get_node(1).get_dropped_events()}

    def phase(self, done, deadline_s):
        """Streams until done(sent since the phase began, drops) holds; answers the peak resident size seen,
        the events sent and the drops."""
        first, peak = self.emitted(), 0
        deadline = time.monotonic() + deadline_s
        while True:
            peak = max(peak, resident_bytes(self.server.proc.pid))
            sent, drops = self.emitted() - first, self.drops()
            if done(sent, drops):
                return peak, sent, drops
            assert time.monotonic() < deadline, "the chip sent only %d events in %d s" % (sent, deadline_s)
            time.sleep(0.05)  # a counter to watch, not a time to wait for


def run(server, kits, done_without_client, done_stalled, deadline_s):
    """Both phases; answers (baseline, [(phase, peak, sent, drops)])."""
    import zmq

    road = Road(server, kits)
    baseline = resident_bytes(server.proc.pid)
    results = []
    server.ask("play", SERIAL, road.words, 0, 0, False)  # without end
    try:
        results.append(("no client",) + road.phase(done_without_client, 600))
        # A subscriber that never reads: what the server holds for it is its own bound's worth.
        context = zmq.Context()
        stalled = context.socket(zmq.SUB)
        stalled.setsockopt(zmq.RCVHWM, 0)
        stalled.setsockopt(zmq.SUBSCRIBE, b"")
        stalled.connect(server.stream)
        try:
            before = road.drops()["streamer events"]
            results.append(("stalled client",) + road.phase(
                lambda sent, drops: done_stalled(sent, drops) and drops["streamer events"] > before, 600))
        finally:
            stalled.close(linger=0)
            context.term()
    finally:
        server.ask("stop_output", SERIAL)
    return baseline, results


def report(baseline, results):
    return "; ".join("%s: peak %.0f MiB over a baseline of %.0f MiB, %d events sent, dropped %s"
                     % (name, peak / 2**20, baseline / 2**20, sent, drops) for name, peak, sent, drops in results)


@pytest.fixture
def kit_road(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    server = ScriptServer(SERVER_SCRIPT, "kit server", [SERIAL], timeout=60)
    try:
        yield server, mirror(server.pub, server.pull, CLIENT_ID, "kits")
    finally:
        if hasattr(ostrel, "kits"):
            ostrel.close_remote_node("kits")
        server.close()


def test_an_endless_stream_keeps_the_server_under_its_memory_ceiling(kit_road):
    server, kits = kit_road
    enough = lambda sent, drops: sent >= PHASE_EVENTS  # noqa: E731
    baseline, results = run(server, kits, enough, enough, 600)
    text = report(baseline, results)
    print(text)
    for name, peak, sent, drops in results:
        assert peak - baseline < CEILING_BYTES, name + ": " + text
    # The stalled client cost the server only its own bound: the streamer let the rest go, counted.
    assert results[1][3]["streamer events"] > results[0][3]["streamer events"], text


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
