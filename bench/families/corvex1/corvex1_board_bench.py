"""Times a whole corvex1 configuration's round trip from Python through the model's proxy, on an
emulated board held by this process's own node: get_configuration, then apply_configuration of it
(about 2 MB each way).

    PYTHONPATH=build-release/python taskset -c 2 python3 bench/families/corvex1/corvex1_board_bench.py
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2]))

import benchkit  # noqa: E402
import ostrel  # noqa: E402


def main():
    args = benchkit.arguments(__doc__, repeats=7).parse_args()

    ostrel._emulation.plug_corvex1_board("BENCH")
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", benchkit.SERVER_ID)
    ostrel.setup_local_node(node.receiver_endpoint(), node.sender_endpoint(), benchkit.CLIENT_ID)
    ostrel.open_remote_node(benchkit.SERVER_ID, "bench")
    benchkit.open_device(ostrel.bench, "board", "Corvex1DevKit")
    model = ostrel.bench.board

    def round_trip():
        model.apply_configuration(model.get_configuration())

    best = benchkit.best_of(args.repeats, round_trip)
    print(f"get_configuration + apply_configuration: {best * 1e3:.1f} ms (aim <= 200 ms)")
    benchkit.figure("get_configuration + apply_configuration", best * 1e3, "ms")
    ostrel.bench.DeviceController.close_device("board")
    ostrel.close_remote_node("bench")
    del node
    ostrel._emulation.unplug_all()
    benchkit.report(args)


if __name__ == "__main__":
    main()
