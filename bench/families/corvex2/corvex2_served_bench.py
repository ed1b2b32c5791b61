"""Times the corvex2 boards through a device server from Python: get_config plus set_config of a
default 4-chip stack configuration, and output words polled while the emulated FPGA streams full
packets.

    PYTHONPATH=build-release/python OSTREL_BUILD_DIR=build-release \\
        python3 bench/families/corvex2/corvex2_served_bench.py

The server is tests/families/corvex2/corvex2_server.py in its own process, its stack opened with four
chips. The first set_config writes every chip in full and is timed apart; later ones write nothing
new. Polled words are counted and checked to run on without a gap (the FPGA counts them).
"""
import argparse
import pathlib
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "tests" / "python"))

import ostrel  # noqa: E402
from servers import ScriptServer, mirror  # noqa: E402

SERVER = ROOT / "tests" / "families" / "corvex2" / "corvex2_server.py"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=3.0)
    args = parser.parse_args()

    server = ScriptServer(SERVER, "corvex2 server", ["4"], timeout=120)
    try:
        boards = mirror(server.pub, server.pull, 11, "bench_boards")
        bit = pathlib.Path("/tmp/ostrel-corvex2-bench.bit")
        bit.write_bytes(b"bench" + bytes([0xFF, 0x11]))
        stack = boards.Corvex2Stack
        assert stack.configure_opal_kelly(str(bit))
        model = stack.get_model()
        start = time.perf_counter()
        assert model.set_config(model.get_config())
        print("first get_config + set_config (4 chips in full): %.1f ms" % ((time.perf_counter() - start) * 1e3))
        best = float("inf")
        for _ in range(args.repeats):
            start = time.perf_counter()
            assert model.set_config(model.get_config())
            best = min(best, time.perf_counter() - start)
        print("get_config + set_config of 4 chips, nothing changed: %.1f ms (aim <= 300 ms)" % (best * 1e3))

        dev = boards.Corvex2DevBoard
        assert dev.configure_opal_kelly(str(bit))
        dev_model = dev.get_model()
        server.ask("stream_output", "dev", 0)
        words, expected, gaps = 0, None, 0
        start = time.perf_counter()
        while time.perf_counter() - start < args.seconds:
            batch = dev_model.get_output_events()
            if batch:
                if expected is not None and batch[0] != expected:
                    gaps += 1
                expected = (batch[-1] + 1) & 0xFFFFFFFF
                words += len(batch)
        elapsed = time.perf_counter() - start
        server.ask("stop_stream", "dev")
        print("output words polled: %.0f words/s (aim >= 300000), gaps: %d" % (words / elapsed, gaps))
        ostrel.close_remote_node("bench_boards")
    finally:
        server.close()


if __name__ == "__main__":
    main()
