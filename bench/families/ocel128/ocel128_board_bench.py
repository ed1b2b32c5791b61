"""Times a configuration applied to an emulated ocel128 test board through a device server in
another process.

    OSTREL_BUILD_DIR=build-release PYTHONPATH=build-release/python taskset -c 2,3,4 \\
        python3 bench/families/ocel128/ocel128_board_bench.py

The device server (tests/families/ocel128/ocel128_board_server.py, ostrel.OstrelNode) holds an
opened emulated test board with its link running. Each round applies a configuration through the
model's proxy (sent, validated, translated and queued on the server) and waits until the emulated
sensor has parsed its twenty register writes; it prints the median and the 90th percentile of
both, the call and the call until the sensor holds the registers. Aim: within 20 ms on 127.0.0.1.
"""
import argparse
import pathlib
import statistics
import sys
import time

TESTS = pathlib.Path(__file__).resolve().parents[3] / "tests"
HELPERS = [str(TESTS / "python"), str(TESTS / "families" / "ocel128")]
sys.path[:0] = HELPERS

import ostrel  # noqa: E402
from servers import OneDeviceServer  # noqa: E402
from ostrel.ocel128 import configuration as cfg  # noqa: E402

SERVER_SCRIPT = TESTS / "families" / "ocel128" / "ocel128_board_server.py"
SERVER_ID, CLIENT_ID = 1, 2
SERIAL = "OCEL-BENCH"


def Server():
    return OneDeviceServer(SERVER_SCRIPT, "board server", SERIAL, timeout=60)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=200)
    rounds = parser.parse_args().rounds
    server = Server()
    try:
        ostrel.setup_local_node(server.pull, server.pub, CLIENT_ID)
        ostrel.open_remote_node(SERVER_ID, "bench")
        controller = ostrel.bench.DeviceController
        (info,) = [i for i in controller.get_unopened_devices() if i.device_type_name == "Ocel128Testboard"]
        controller.open_device(info, "ocel")
        board = ostrel.bench.ocel
        board.start_reader_writer()
        model = board.get_model()
        configuration = cfg.Ocel128Configuration()
        configuration.dvs_layer.destination = 4
        calls, applied = [], []
        for n in range(1, rounds + 1):
            start = time.perf_counter()
            model.apply_configuration(configuration)
            called = time.perf_counter()
            if not server.ask("await_input_events", 20 * n):
                raise RuntimeError("the sensor did not get the configuration")
            done = time.perf_counter()
            calls.append(called - start)
            applied.append(done - start)
        registers = server.ask("registers")
        controller.close_device("ocel")
        ostrel.close_remote_node("bench")
    finally:
        server.close()

    def ms(values, q):
        return 1000 * statistics.quantiles(values, n=10)[q] if q < 9 else 1000 * max(values)

    print("remote apply of an ocel128 configuration, %d rounds" % rounds)
    print("  the call:                        median %.2f ms, p90 %.2f ms" % (1000 * statistics.median(calls),
                                                                            ms(calls, 8)))
    print("  until the sensor holds all 20:   median %.2f ms, p90 %.2f ms (aim: 20 ms)" % (
        1000 * statistics.median(applied), ms(applied, 8)))
    print("  register 16 holds", registers[16])


if __name__ == "__main__":
    main()
