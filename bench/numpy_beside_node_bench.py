"""Times the program's own numpy code, 8 MiB temporaries in a loop, without a node, beside a client node
and beside a client and a server node: the SDK must not make it slower (it sets nothing of the process's
allocator).

    PYTHONPATH=build/python python3 bench/numpy_beside_node_bench.py [--rounds 2000]

Each case runs in a process of its own. Prints per case the median time of one round of
`(x * 2.0 + 1.0).sum()` on an 8 MiB array, of one round that makes and touches an 8 MiB array, and
of a copy of 8 MiB of bytes (the one loop timed where numpy is not installed).
"""
import json
import os
import subprocess
import sys

import benchkit

CASE = r"""
import json, statistics, sys, time
try:
    import numpy as np
except ImportError:
    np = None
case, rounds = sys.argv[1], int(sys.argv[2])
if case != "none":
    import ostrel
    if case == "server":
        server = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1)
        ostrel.setup_local_node(server.receiver_endpoint(), server.sender_endpoint(), 2)
    else:  # a client's node alone, its server not there yet
        ostrel.setup_local_node("tcp://127.0.0.1:9", "tcp://127.0.0.1:9", 2)
source = bytes(8 << 20)
loops = [("bytes copy", lambda: bytearray(source))]
if np is not None:
    x = np.ones(1 << 20)  # 8 MiB of float64

    def fresh():
        a = np.empty(1 << 20)
        a[::512] = 1.0  # a touch on every page
        return a

    loops = [("arithmetic", lambda: (x * 2.0 + 1.0).sum()), ("fresh array", fresh)] + loops

figures = {}
for name, action in loops:
    for _ in range(rounds // 10):
        action()
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    figures[name] = statistics.median(times)
print(json.dumps(figures))
"""

CASES = (("none", "without a node"), ("client", "beside a client node"), ("server", "beside a client and a server node"))


def main():
    parser = benchkit.arguments(__doc__)
    parser.add_argument("--rounds", type=int, default=2000, help="timed rounds of each loop")
    args = parser.parse_args()
    for case, words in CASES:
        result = subprocess.run([sys.executable, "-c", CASE, case, str(args.rounds)], capture_output=True, text=True,
                                env=dict(os.environ), check=True)
        figures = json.loads(result.stdout.splitlines()[-1])
        print(f"{words:<36}" + "".join(f"  {name} {seconds * 1e6:8.1f} us" for name, seconds in figures.items()))
        for name, seconds in figures.items():
            benchkit.figure(f"{name} {words}", seconds * 1e6, "us")
    benchkit.report(args)


if __name__ == "__main__":
    main()
