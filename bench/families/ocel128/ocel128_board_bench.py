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
import pathlib
import statistics
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2]))

import benchkit  # noqa: E402

benchkit.helpers("ocel128")

from ostrel.ocel128 import configuration as cfg  # noqa: E402


def main():
    args = benchkit.arguments(__doc__, rounds=200).parse_args()
    rounds = args.rounds
    with benchkit.served_device("ocel128/ocel128_board_server.py", "board server", "OCEL-BENCH", "bench", "ocel",
                                "Ocel128Testboard") as (server, bench, _):
        board = bench.ocel
        board.start_reader_writer()
        model = board.get_model()
        configuration = cfg.Ocel128Configuration()
        configuration.dvs_layer.destination = 4

        def holds(round_):
            if not server.ask("await_input_events", 20 * (round_ + 1)):
                raise RuntimeError("the sensor did not get the configuration")

        calls, applied = benchkit.call_and_arrival(rounds, lambda: model.apply_configuration(configuration), holds)
        registers = server.ask("registers")

    def ms(values, q):
        return 1000 * statistics.quantiles(values, n=10)[q] if q < 9 else 1000 * max(values)

    print("remote apply of an ocel128 configuration, %d rounds" % rounds)
    print("  the call:                        median %.2f ms, p90 %.2f ms" % (1000 * statistics.median(calls),
                                                                            ms(calls, 8)))
    print("  until the sensor holds all 20:   median %.2f ms, p90 %.2f ms (aim: 20 ms)" % (
        1000 * statistics.median(applied), ms(applied, 8)))
    print("  register 16 holds", registers[16])
    benchkit.figure("the call (median)", 1000 * statistics.median(calls), "ms")
    benchkit.figure("until the sensor holds all 20 (median)", 1000 * statistics.median(applied), "ms")
    benchkit.report(args)


if __name__ == "__main__":
    main()
