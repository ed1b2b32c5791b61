"""Times an emulated fennic dev kit end to end through a device server in another process.

    OSTREL_BUILD_DIR=build-release PYTHONPATH=build-release/python taskset -c 2,3,4,5 \\
        python3 bench/families/fennic/fennic_devkit_bench.py

The device server (tests/families/fennic/fennic_kit_server.py, ostrel.OstrelNode) holds an opened
emulated kit. Events: the emulated chip sends DVS events unthrottled; they go through the emulated
FX3 board, USB, the link's reader/writer, the chip module and the model's worker to its source
node, through the server's stream graph (FennicDvsToVantorConverter, VantorEventStreamer) over
ZeroMQ to this process's receiving node, into its buffer sink, which this thread drains as Python
objects. Configuration: a fully populated configuration (every layer's weight and neuron memory,
the one of bench/families/mirel/mirel_configuration_bench.py) applied through the model's proxy:
the call (the record sent, validated, translated and queued on the server), and until the
emulated chip has taken every word.
"""
import argparse
import importlib.util
import pathlib
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[3]
TESTS = ROOT / "tests"
HELPERS = [str(TESTS / "python"), str(TESTS / "families" / "fennic")]
sys.path[:0] = HELPERS

import ostrel  # noqa: E402
from servers import OneDeviceServer  # noqa: E402
from ostrel.fennic import configuration as cfg  # noqa: E402
from ostrel.fennic import event  # noqa: E402

_spec = importlib.util.spec_from_file_location("mirel_configuration_bench",
                                               ROOT / "bench" / "families" / "mirel" / "mirel_configuration_bench.py")
_configurations = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_configurations)

SERVER_SCRIPT = TESTS / "families" / "fennic" / "fennic_kit_server.py"
SERVER_ID, CLIENT_ID = 1, 2
SERIAL = "FENNIC-BENCH"
# The chip module's input groups: input-interface words, register writes, memory writes.
GROUPS = {1: ("WriteNeuronValue", "WriteWeightValue", "WriteBiasValue", "RouterEvent", "KillSensorPixel"),
          2: ("WriteRegisterValue",), 4: ("WriteMemoryValue",)}


def Server():
    return OneDeviceServer(SERVER_SCRIPT, "kit server", SERIAL, timeout=60)


def dvs_word(p, y, x):
    return 1 << 27 | 1 << 24 | p << 14 | y << 7 | x


def events_to_buffer(server, kits, total):
    kit = kits.kit
    assert kit.get_model_source_node().add_destination(kits.stream.get_node_input(0))
    receiver = ostrel.ZMQReceivingNode_vantor.Event()
    buffer = ostrel.BufferSinkNode_vantor_event()
    receiver.add_destination(buffer.get_input_channel())
    receiver.set_receiver_endpoint(server.stream)
    for _ in range(500):  # until the subscription carries events
        server.ask("play", [dvs_word(1, 127, 127)], 0, 1, False)
        if buffer.get_events_blocking(100):
            break
    else:
        raise RuntimeError("the stream never reached this process")
    buffer.get_events_blocking(200)

    words = [dvs_word(i % 2, i % 128, (7 * i) % 128) for i in range(4096)]
    repetitions = -(-total // len(words))
    sent_before = server.ask("emitted")
    streamer_before = kits.stream.get_node(1).get_dropped_events()
    converter_before = kits.stream.get_node(0).get_dropped_events()
    buffer_before = buffer.get_dropped_events()
    received, start = 0, time.perf_counter()
    server.ask("play", words, 0, repetitions, False)
    last = start
    while received < repetitions * len(words):
        got = buffer.get_events_blocking(2000)
        if not got:
            break  # what has not come in 2 s is lost
        received += len(got)
        last = time.perf_counter()
    emitted = server.ask("emitted") - sent_before
    elapsed = last - start
    print("events to a Python client's buffer sink: %d of %d sent in %.3f s: %.0f events/s (%d lost on the way)"
          % (received, emitted, elapsed, received / elapsed, emitted - received))
    # Where: the server's streamer (node 1: its full input, or its socket's byte bound), its converter's
    # input (node 0) and this process's buffer input; the rest went before the stream graph (the chip
    # module's inbox) or between the sockets.
    at_streamer = kits.stream.get_node(1).get_dropped_events() - streamer_before
    at_converter = kits.stream.get_node(0).get_dropped_events() - converter_before
    at_buffer = buffer.get_dropped_events() - buffer_before
    print("dropped: %d at the server's streamer, %d at its converter's input, %d at this process's buffer input, "
          "%d elsewhere" % (at_streamer, at_converter, at_buffer,
                            emitted - received - at_streamer - at_converter - at_buffer))
    receiver.remove_destination(buffer.get_input_channel())


def configuration_remotely(server, kits, repeats):
    model = kits.kit.get_model()
    configuration = _configurations.populated(cfg, "FennicConfiguration")
    events = event.fennic_config_to_event(configuration)
    per_group = {g: sum(type(e).__name__ in names for e in events) for g, names in GROUPS.items()}
    calls, landed = [], []
    for _ in range(repeats):
        before = {g: server.ask("group_word_count", g) for g in per_group}
        start = time.perf_counter()
        model.apply_configuration(configuration)
        calls.append(time.perf_counter() - start)
        for g, count in per_group.items():
            if not server.ask("await_group_words", g, before[g] + count):
                raise RuntimeError("the chip did not take the configuration")
        landed.append(time.perf_counter() - start)
    print("fully populated configuration (%d write events) applied through the model's proxy: "
          "call %.1f ms (best of %d, median %.1f ms), on the chip %.1f ms (best, median %.1f ms)"
          % (len(events), min(calls) * 1e3, repeats, sorted(calls)[repeats // 2] * 1e3, min(landed) * 1e3,
             sorted(landed)[repeats // 2] * 1e3))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--events", type=int, default=20_000_000)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()

    server = Server()
    try:
        ostrel.setup_local_node(server.pull, server.pub, CLIENT_ID)
        ostrel.open_remote_node(SERVER_ID, "kits")
        kits = ostrel.kits
        (info,) = [i for i in kits.DeviceController.get_unopened_devices() if i.device_type_name == "FennicDevKit"]
        start = time.perf_counter()
        kits.DeviceController.open_device(info, "kit")
        print("opening the kit (bring-up included): %.0f ms" % ((time.perf_counter() - start) * 1e3))
        events_to_buffer(server, kits, args.events)
        configuration_remotely(server, kits, args.repeats)
        kits.DeviceController.close_device("kit")
        ostrel.close_remote_node("kits")
    finally:
        server.close()


if __name__ == "__main__":
    main()
