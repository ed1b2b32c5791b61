"""Times an emulated arbel dev kit end to end through a device server in another process.

    OSTREL_BUILD_DIR=build-release PYTHONPATH=build-release/python taskset -c 2,3,4,5 \\
        python3 bench/families/arbel/arbel_devkit_bench.py

The device server (tests/families/arbel/arbel_kit_server.py, the family's instance of
tests/python/kit_server.py) holds an opened emulated kit. Configuration: the full-size
configuration of arbel_translation_bench.py applied through the model's proxy: the call (the
record sent, validated, padded, translated and written over the SPI link on the server), and until
the emulated chip holds every word (the configuration clears the network state, so the model's
last write restarts the timestamp: the link delivers it after every word). Aims: the call at most 0.3 s, the chip complete at most 1 s. Events: the emulated chip
sends output spikes unthrottled; they go through the emulated FX3 board, USB, the link's
reader/writer, the chip module and the model's worker to its source node, through the server's
stream graph (ArbelSpikeToVantorConverter, VantorEventStreamer) over ZeroMQ to this process's
receiving node, into its buffer sink, which this thread drains as Python objects. Aim: at least
1 M events/s (mirel2_devkit_bench.py gives mirel2's figure on the same road).
"""
import argparse
import importlib.util
import pathlib
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[3]
TESTS = ROOT / "tests"
HELPERS = [str(TESTS / "python"), str(TESTS / "families" / "arbel")]
sys.path[:0] = HELPERS

import ostrel  # noqa: E402
from servers import OneDeviceServer  # noqa: E402
from ostrel import arbel  # noqa: E402
from ostrel.arbel import event as ev  # noqa: E402

_spec = importlib.util.spec_from_file_location("arbel_translation_bench",
                                               ROOT / "bench" / "families" / "arbel" / "arbel_translation_bench.py")
_configurations = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_configurations)

SERVER_SCRIPT = TESTS / "families" / "arbel" / "arbel_kit_server.py"
SERVER_ID, CLIENT_ID = 1, 2
SERIAL = "ARBEL-BENCH"


def Server():
    return OneDeviceServer(SERVER_SCRIPT, "kit server", SERIAL, timeout=60)


def configuration_remotely(server, kits, repeats):
    model = kits.kit.get_daughter_board(0).get_model()
    configuration = _configurations.full_size()
    assert configuration.clear_network_state
    writes = len(arbel.arbel_configuration_to_event(configuration))
    calls, landed = [], []
    for _ in range(repeats):
        # One processing step moves the chip's timestamp away from 0.
        model.write([ev.TriggerProcessing()])
        while server.chip("timestamp") == 0:
            pass
        start = time.perf_counter()
        model.apply_configuration(configuration)
        calls.append(time.perf_counter() - start)
        while server.chip("timestamp") != 0:
            if time.perf_counter() - start > 60:
                raise RuntimeError("the chip did not take the configuration")
        landed.append(time.perf_counter() - start)
    print("full-size configuration (%d writes before padding) applied through the model's proxy: "
          "call %.1f ms (best of %d, median %.1f ms; aim <= 300 ms), chip complete %.1f ms (best, median %.1f ms; "
          "aim <= 1000 ms)"
          % (writes, min(calls) * 1e3, repeats, sorted(calls)[repeats // 2] * 1e3, min(landed) * 1e3,
             sorted(landed)[repeats // 2] * 1e3))


def events_to_buffer(server, kits, total):
    board = kits.kit.get_daughter_board(0)
    assert board.get_model_source_node().add_destination(kits.stream.get_node_input(0))
    receiver = ostrel.ZMQReceivingNode_vantor.Event()
    buffer = ostrel.BufferSinkNode_vantor_event()
    receiver.add_destination(buffer.get_input_channel())
    receiver.set_receiver_endpoint(server.stream)
    probe = server.chip("spike_word", 7, 0)
    for _ in range(500):  # until the subscription carries events
        server.ask("play", [probe], 0, 1, False)
        if buffer.get_events_blocking(100):
            break
    else:
        raise RuntimeError("the stream never reached this process")

    words = [server.chip("spike_word", i % 8, i) for i in range(256)]
    repetitions = -(-total // len(words))
    sent_before = server.ask("emitted")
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
    print("output spikes to a Python client's buffer sink: %d of %d sent in %.3f s: %.0f events/s (aim >= 1 M; "
          "%d lost on the way)" % (received, emitted, elapsed, received / elapsed, emitted - received))
    receiver.remove_destination(buffer.get_input_channel())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--events", type=int, default=10_000_000)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()

    server = Server()
    try:
        ostrel.setup_local_node(server.pull, server.pub, CLIENT_ID)
        ostrel.open_remote_node(SERVER_ID, "kits")
        kits = ostrel.kits
        (info,) = kits.DeviceController.get_unopened_devices()
        kits.DeviceController.open_device(info, "kit")
        start = time.perf_counter()
        kits.kit.get_daughter_board(0).get_model().get_configuration()
        print("first call through the model (the chip brought up): %.0f ms" % ((time.perf_counter() - start) * 1e3))
        configuration_remotely(server, kits, args.repeats)
        events_to_buffer(server, kits, args.events)
        kits.DeviceController.close_device("kit")
        ostrel.close_remote_node("kits")
    finally:
        server.close()


if __name__ == "__main__":
    main()
