"""Round trip of a Python proxy method call, and the time to mirror a store of 1,000 elements.

Against kestrum-test-server in its own process on 127.0.0.1 (free ports). The server, the module and the
C++ figure all come from one build, OSTREL_BUILD_DIR (default build-release, a Release build with tests
and benchmarks on; see the README):

    OSTREL_BUILD_DIR=build-release python3 bench/python_proxy_bench.py [calls]     (default 20000)

Prints p50, p99 and mean of single calls of widget.add(1, 2) and of reads of widget.count, then
the C++ figure of the same kind of call (node_roundtrip_bench, same number of calls) for
comparison (--no-cpp leaves it out), then the time of open_remote_node over a store of 1,000 elements.
"""
import os
import pathlib
import select
import socket
import statistics
import subprocess
import sys
import time

SERVER_ID = 1
CLIENT_ID = 2
ELEMENTS = 1000
BUILD = pathlib.Path(os.environ.get("OSTREL_BUILD_DIR",
                                    pathlib.Path(__file__).resolve().parents[1] / "build-release")).resolve()
# The module of that build, whatever PYTHONPATH says.
sys.path.insert(0, str(BUILD / "python"))
import benchkit  # noqa: E402
import ostrel  # noqa: E402

if BUILD not in pathlib.Path(ostrel.__file__).resolve().parents:
    sys.exit(f"ostrel was imported from {ostrel.__file__}, not from the build {BUILD}")
# The test server's objects are fixture types; their proxy rules come with the fixture module.
try:
    import ostrel_fixtures  # noqa: E402, F401
except ImportError:
    sys.exit(f"no fixture module in {BUILD / 'python'}: use a build configured with -DOSTREL_BUILD_TESTS=ON")


def free_endpoint():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return "tcp://127.0.0.1:%d" % s.getsockname()[1]


def percentiles(name, samples_ns):
    samples = sorted(samples_ns)
    p50 = samples[len(samples) // 2] / 1000
    p99 = samples[min(len(samples) - 1, int(len(samples) * 0.99))] / 1000
    mean = statistics.fmean(samples) / 1000
    print(f"{name:<34} p50 {p50:8.1f} us   p99 {p99:8.1f} us   mean {mean:8.1f} us   {1e6 / mean:8.0f} calls/s")
    benchkit.figure(f"{name} p50", p50, "us")
    benchkit.figure(f"{name} p99", p99, "us")


def timed(call, count):
    samples = []
    clock = time.perf_counter_ns
    for _ in range(count):
        start = clock()
        call()
        samples.append(clock() - start)
    return samples


def main():
    parser = benchkit.arguments(__doc__)
    parser.add_argument("calls", nargs="?", type=int, default=20000)
    parser.add_argument("--no-cpp", action="store_true", help="leave out the C++ figure")
    args = parser.parse_args()
    calls = args.calls
    pub, pull = free_endpoint(), free_endpoint()
    server = subprocess.Popen([str(BUILD / "bin" / "kestrum-test-server"), pub, pull, str(SERVER_ID)],
                              stdout=subprocess.PIPE)
    try:
        ready, _, _ = select.select([server.stdout], [], [], 10)
        assert ready and server.stdout.readline().startswith(b"ready"), "the test server did not start"
        ostrel.setup_local_node(pull, pub, CLIENT_ID)
        ostrel.open_remote_node(SERVER_ID, "srv")
        widget = ostrel.srv.widget

        print(f"build {BUILD}: {calls} round trips each (after {calls // 10} warm-up), two processes on 127.0.0.1")
        timed(lambda: widget.add(1, 2), calls // 10)
        percentiles("Python proxy method call", timed(lambda: widget.add(1, 2), calls))
        percentiles("Python proxy property read", timed(lambda: widget.count, calls))

        cpp = BUILD / "bench" / "node_roundtrip_bench"
        if cpp.exists() and not args.no_cpp:
            out = subprocess.run([str(cpp), str(calls)], capture_output=True, text=True, timeout=600).stdout
            for line in out.splitlines():
                if line.startswith("remote::Class proxy call"):
                    print("C++ (node_roundtrip_bench) " + line)

        # Fill the store to 1,000 elements; the updates reach the submodule as they come.
        ostrel.srv.registry.add_many("w", ELEMENTS - 2)
        deadline = time.monotonic() + 60
        while not hasattr(ostrel.srv, f"w{ELEMENTS - 3}") and time.monotonic() < deadline:
            time.sleep(0.01)
        ostrel.close_remote_node("srv")
        rounds = []
        for _ in range(10):
            start = time.perf_counter()
            ostrel.open_remote_node(SERVER_ID, "srv")
            rounds.append(time.perf_counter() - start)
            held = sum(1 for name in dir(ostrel.srv) if not name.startswith("_") and name != "is_open")
            assert held == ELEMENTS, held
            ostrel.close_remote_node("srv")
        print(f"open_remote_node of {ELEMENTS} elements  median {statistics.median(rounds) * 1000:7.1f} ms   "
              f"min {min(rounds) * 1000:7.1f} ms   ({len(rounds)} rounds)")
        benchkit.figure(f"open_remote_node of {ELEMENTS} elements (median)", statistics.median(rounds) * 1000, "ms")
    finally:
        server.terminate()
        server.wait(timeout=10)
    benchkit.report(args)


if __name__ == "__main__":
    main()
