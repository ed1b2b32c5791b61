"""Times the corvex2 boards through a device server from Python: get_config plus set_config of a
default 4-chip stack configuration, and output words polled while the emulated FPGA streams full
packets.

    PYTHONPATH=build-release/python OSTREL_BUILD_DIR=build-release \\
        python3 bench/families/corvex2/corvex2_served_bench.py

The server is tests/families/corvex2/corvex2_server.py in its own process, its stack opened with four
chips. The first set_config writes every chip in full and is timed apart; later ones write nothing
new. Polled words are counted and checked to run on without a gap (the FPGA counts them).
"""
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2]))

import benchkit  # noqa: E402

benchkit.helpers()

import ostrel  # noqa: E402


def main():
    args = benchkit.arguments(__doc__, repeats=5, seconds=3.0).parse_args()

    with benchkit.device_server("corvex2/corvex2_server.py", "corvex2 server", devices=["4"], timeout=120) as server:
        boards = benchkit.mirror(server, "bench_boards", client_id=11)
        bit = pathlib.Path("/tmp/ostrel-corvex2-bench.bit")
        bit.write_bytes(b"bench" + bytes([0xFF, 0x11]))
        stack = boards.Corvex2Stack
        assert stack.configure_opal_kelly(str(bit))
        model = stack.get_model()
        start = time.perf_counter()
        assert model.set_config(model.get_config())
        print("first get_config + set_config (4 chips in full): %.1f ms" % ((time.perf_counter() - start) * 1e3))

        def unchanged():
            assert model.set_config(model.get_config())

        best = benchkit.best_of(args.repeats, unchanged)
        print("get_config + set_config of 4 chips, nothing changed: %.1f ms (aim <= 300 ms)" % (best * 1e3))
        benchkit.figure("get_config + set_config, nothing changed", best * 1e3, "ms")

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
        benchkit.figure("output words polled", words / elapsed, "words/s")
        ostrel.close_remote_node("bench_boards")
    benchkit.report(args)


if __name__ == "__main__":
    main()
