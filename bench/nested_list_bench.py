"""Times the nested-list form of a 64x64x3x3 int8 weight array, both ways.

Run against a test build (its fixture records carry the array member):
    PYTHONPATH=build/python python3 bench/nested_list_bench.py
"""
import sys
import time

import benchkit
import ostrel

SHAPE = (64, 64, 3, 3)


def nested(shape):
    a, b, c, d = shape
    return [[[[(i * 7 + j * 5 + k * 3 + m) % 256 - 128 for m in range(d)] for k in range(c)] for j in range(b)]
            for i in range(a)]


def rate(action, seconds):
    """Conversions per second of action, run repeatedly for about the given time."""
    action()
    count, start = 0, time.perf_counter()
    while True:
        action()
        count += 1
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            return count / elapsed


def main():
    parser = benchkit.arguments(__doc__)
    parser.add_argument("--seconds", type=float, default=2.0, help="time spent on each direction")
    args = parser.parse_args()
    try:
        from ostrel_fixtures import fixture
    except ImportError:
        sys.exit("no fixture module beside ostrel: use a build configured with -DOSTREL_BUILD_TESTS=ON")

    layer = fixture.values.ConvLayer()
    weights = nested(SHAPE)
    layer.weights = weights
    if layer.weights != weights:
        sys.exit("round trip changed the array")

    megabytes = SHAPE[0] * SHAPE[1] * SHAPE[2] * SHAPE[3] / 1e6  # one byte per element

    def set_weights():
        layer.weights = weights

    def get_weights():
        return layer.weights

    print(f"nested-list form of a {'x'.join(map(str, SHAPE))} int8 array ({megabytes * 1e6:.0f} elements)")
    for name, action in (("set (list -> array)", set_weights), ("get (array -> list)", get_weights)):
        per_second = rate(action, args.seconds)
        print(f"  {name}: {per_second:10.1f} conversions/s  {per_second * megabytes:8.2f} MB/s")
        benchkit.figure(name, per_second, "conversions/s")
    benchkit.report(args)


if __name__ == "__main__":
    main()
