"""Times a healthy emulated mirel2 kit's quick waiting calls through a device server in another
process, from many threads of one client at once.

    OSTREL_BUILD_DIR=build-release PYTHONPATH=build-release/python taskset -c 2,3,4,5 \\
        python3 bench/families/mirel2/mirel2_kit_calls_bench.py [--threads 16] [--calls 200]

The device server (tests/families/mirel2/mirel2_kit_server.py) holds an opened emulated kit.
Each thread calls the daughter board's set_vdd_io(1.8) through its proxy `calls` times in turn:
a waiting call (it waits for the board's reply), run on the server's worker thread of the kit,
one after the other, so the rate is the kit's own service time with its queue never empty.
Prints the calls per second of all threads together and the median time of one call.
"""
import pathlib
import sys
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2]))

import benchkit  # noqa: E402

benchkit.helpers("mirel2")


def main():
    args = benchkit.arguments(__doc__, threads=16, calls=200).parse_args()
    with benchkit.served_device("mirel2/mirel2_kit_server.py", "kit server", "KIT-BENCH", "kits", "kit") as (
            server, kits, opened):
        board = kits.kit.get_daughter_board(0)
        board.set_vdd_io(1.8)
        times = [[] for _ in range(args.threads)]
        errors = []
        start_line = threading.Barrier(args.threads + 1)

        def calls(mine):
            start_line.wait()
            try:
                for _ in range(args.calls):
                    began = time.perf_counter()
                    board.set_vdd_io(1.8)
                    mine.append(time.perf_counter() - began)
            except Exception as e:  # noqa: BLE001 - reported below
                errors.append(e)

        threads = [threading.Thread(target=calls, args=(times[t],)) for t in range(args.threads)]
        for thread in threads:
            thread.start()
        start_line.wait()
        began = time.perf_counter()
        for thread in threads:
            thread.join()
        elapsed = time.perf_counter() - began
        if errors:
            raise errors[0]
        total = sum(len(t) for t in times)
        every = sorted(x for t in times for x in t)
        print("%d threads, %d set_vdd_io calls each: %.0f calls/s, median call %.2f ms"
              % (args.threads, args.calls, total / elapsed, every[len(every) // 2] * 1e3))
        benchkit.figure("set_vdd_io from %d threads" % args.threads, total / elapsed, "calls/s")
    benchkit.report(args)


if __name__ == "__main__":
    main()
