"""Times a whole corvex1 configuration's round trip from Python through the model's proxy, on an
emulated board held by this process's own node: get_configuration, then apply_configuration of it
(about 2 MB each way).

    PYTHONPATH=build-release/python taskset -c 2 python3 bench/families/corvex1/corvex1_board_bench.py
"""
import argparse
import time

import ostrel

SERVER_ID, CLIENT_ID = 1, 2


def best_of(repeats, action):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=7)
    args = parser.parse_args()

    ostrel._emulation.plug_corvex1_board("BENCH")
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", SERVER_ID)
    ostrel.setup_local_node(node.receiver_endpoint(), node.sender_endpoint(), CLIENT_ID)
    ostrel.open_remote_node(SERVER_ID, "bench")
    (info,) = [i for i in ostrel.bench.DeviceController.get_unopened_devices()
               if i.device_type_name == "Corvex1DevKit"]
    ostrel.bench.DeviceController.open_device(info, "board")
    model = ostrel.bench.board

    def round_trip():
        model.apply_configuration(model.get_configuration())

    print(f"get_configuration + apply_configuration: {best_of(args.repeats, round_trip) * 1e3:.1f} ms (aim <= 200 ms)")
    ostrel.bench.DeviceController.close_device("board")
    ostrel.close_remote_node("bench")
    del node
    ostrel._emulation.unplug_all()


if __name__ == "__main__":
    main()
