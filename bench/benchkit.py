"""What the Python benchmarks share: the test helpers on the import path, their options, their
timing, the device server they drive from this process, the stream they drain here, and the
figures they hand to bench/run.py.

A benchmark under bench/families/NAME puts this folder on the import path first:

    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2]))
    import benchkit  # noqa: E402

With --json (every parser made by `arguments` has it) a benchmark prints what it prints anyway
and then one last line of JSON: {"figures": [{"figure": NAME, "value": NUMBER, "unit": UNIT}, ...]}.
"""
import argparse
import contextlib
import importlib.util
import json
import pathlib
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
TESTS = ROOT / "tests"
# A device server is node 1; the benchmark's process pairs with it as node 2.
SERVER_ID, CLIENT_ID = 1, 2


def helpers(*families):
    """Puts the shared test helpers (tests/python, servers.py among them) and the named families'
    test folders (their servers and configurations) first on the import path."""
    sys.path[:0] = [str(TESTS / "python")] + [str(TESTS / "families" / family) for family in families]


def load(path):
    """Another benchmark script (a path below bench/) as a module, to build what it builds."""
    spec = importlib.util.spec_from_file_location(pathlib.Path(path).stem, ROOT / "bench" / path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def arguments(doc, **defaults):
    """A benchmark's parser: its description the first line of doc, an option --NAME (of the
    default's type) for every NAME=default, and --json."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    for name, default in defaults.items():
        parser.add_argument("--" + name.replace("_", "-"), type=type(default), default=default)
    parser.add_argument("--json", action="store_true",
                        help="end with one line of JSON holding the figures (for bench/run.py)")
    return parser


_figures = []


def figure(name, value, unit):
    """Keeps a figure for the JSON line; returns the value."""
    _figures.append({"figure": name, "value": value, "unit": unit})
    return value


def report(args):
    """The JSON line of the figures kept, when --json asks for it."""
    if args.json:
        print(json.dumps({"figures": _figures}), flush=True)


def best_of(repeats, action, calls=1):
    """The best time of one call; `calls` calls are timed together where one is too short to time."""
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        for _ in range(calls):
            action()
        best = min(best, (time.perf_counter() - start) / calls)
    return best


def median(values):
    """The upper median, as the benchmarks have always printed it."""
    return sorted(values)[len(values) // 2]


def call_and_arrival(repeats, call, arrived, before=None):
    """Times `call` and, from the same start, until arrived(round) returns (it raises when what
    was sent never arrives); before(), when given, runs untimed ahead of each round.
    Returns the two lists of seconds."""
    calls, landed = [], []
    for round_ in range(repeats):
        if before is not None:
            before()
        start = time.perf_counter()
        call()
        calls.append(time.perf_counter() - start)
        arrived(round_)
        landed.append(time.perf_counter() - start)
    return calls, landed


def configuration_rows(configuration, validate, to_events, to_events_name, target, repeats, validate_calls=1):
    """(name, best seconds) of a configuration's validation, its translation into write events and
    its JSON text written and read back into target."""
    assert validate(configuration) == (True, "")
    events = len(to_events(configuration))
    text = configuration.to_json()
    return [
        ("validate_configuration", best_of(repeats, lambda: validate(configuration), calls=validate_calls)),
        (f"{to_events_name} ({events} events)", best_of(repeats, lambda: to_events(configuration))),
        (f"to_json ({len(text) / 1e6:.1f} MB)", best_of(repeats, configuration.to_json)),
        ("from_json", best_of(repeats, lambda: target.from_json(text))),
    ]


@contextlib.contextmanager
def device_server(script, name, serial=None, devices=(), timeout=60):
    """A device server script (a path below tests/families) in its own process: one holding the
    emulated device `serial` (every command names it), or else the given devices. Stopped on the
    way out, where it must exit 0."""
    from servers import OneDeviceServer, ScriptServer
    path = TESTS / "families" / script
    server = (OneDeviceServer(path, name, serial, timeout=timeout) if serial is not None
              else ScriptServer(path, name, list(devices), timeout=timeout))
    try:
        yield server
    finally:
        server.close()


def mirror(server, store, client_id=CLIENT_ID):
    """This process paired with the server as node client_id, the server's store mirrored as
    ostrel.<store>, which it returns."""
    import servers
    return servers.mirror(server.pub, server.pull, client_id, store)


def open_device(store, name, type_name=None):
    """Opens the store's one unopened device (the one of that type) as `name`; the seconds it took."""
    (info,) = [i for i in store.DeviceController.get_unopened_devices()
               if type_name is None or i.device_type_name == type_name]
    start = time.perf_counter()
    store.DeviceController.open_device(info, name)
    return time.perf_counter() - start


@contextlib.contextmanager
def served_device(script, name, serial, store, device, type_name=None, timeout=60):
    """A device server holding one emulated device, this process's mirror of its store and the
    device opened there as `device`: yields (server, mirrored store, seconds the open took).
    Afterwards the device and the mirror are closed, and the server is stopped."""
    import ostrel
    with device_server(script, name, serial=serial, timeout=timeout) as server:
        mirrored = mirror(server, store)
        opened = open_device(mirrored, device, type_name)
        yield server, mirrored, opened
        mirrored.DeviceController.close_device(device)
        ostrel.close_remote_node(store)


class BufferedStream:
    """A device server's event stream received by this process into a buffer sink, which this
    thread drains as Python objects."""

    def __init__(self, endpoint):
        import ostrel
        self.receiver = ostrel.ZMQReceivingNode_vantor.Event()
        self.buffer = ostrel.BufferSinkNode_vantor_event()
        self.receiver.add_destination(self.buffer.get_input_channel())
        self.receiver.set_receiver_endpoint(endpoint)

    def wait_for(self, server, probe, *device):
        """Has the server's emulated chip send the word probe until events reach the buffer."""
        for _ in range(500):  # until the subscription carries events
            server.ask("play", *device, [probe], 0, 1, False)
            if self.buffer.get_events_blocking(100):
                return
        raise RuntimeError("the stream never reached this process")

    def drain(self, expected, start):
        """Takes events until `expected` have come or none came for 2 s (what has not come by
        then is lost): (events taken, seconds from start to the last of them)."""
        received, last = 0, start
        while received < expected:
            got = self.buffer.get_events_blocking(2000)
            if not got:
                break
            received += len(got)
            last = time.perf_counter()
        return received, last - start

    def dropped(self, graph):
        """Drops so far: at the server's streamer (node 1 of its stream graph: its full input, or its
        socket's byte bound), at its converter's input (node 0), and at this process's buffer input."""
        return (graph.get_node(1).get_dropped_events(), graph.get_node(0).get_dropped_events(),
                self.buffer.get_dropped_events())

    def play(self, server, graph, words, total, *device):
        """Has the server's emulated chip send words over and over, at least `total` (its "play"
        command; *device names the device on a server of several), and drains what comes: (events
        taken, words the chip emitted meanwhile, seconds to the last event, drops of `dropped` meanwhile)."""
        repetitions = -(-total // len(words))
        emitted_before, dropped_before = server.ask("emitted", *device), self.dropped(graph)
        start = time.perf_counter()
        server.ask("play", *device, words, 0, repetitions, False)
        received, elapsed = self.drain(repetitions * len(words), start)
        drops = tuple(after - before for after, before in zip(self.dropped(graph), dropped_before))
        return received, server.ask("emitted", *device) - emitted_before, elapsed, drops

    @staticmethod
    def report(received, emitted, elapsed, prefix=""):
        """Prints the rate at which events reached the buffer sink, keeps it as a figure and returns it."""
        print(prefix + "events to a Python client's buffer sink: %d of %d sent in %.3f s: %.0f events/s "
              "(%d lost on the way)" % (received, emitted, elapsed, received / elapsed, emitted - received))
        return figure(prefix + "events to a buffer sink", received / elapsed, "events/s")

    def close(self):
        self.receiver.remove_destination(self.buffer.get_input_channel())
