"""Runs two benchmark commands as alternated pairs (a, b, a, b, ...) and prints each figure's
min/median/max per command, the per-pair ratio b/a, and the machine's load around the runs:

    python3 bench/alternate.py --pairs 5 \\
        --a "taskset -c 2,3 python3 bench/families/A/a_bench.py ..." \\
        --b "taskset -c 2,3 python3 bench/families/B/b_bench.py ..." \\
        --figure "events/s=in [0-9.]+ s: ([0-9.]+) events/s"

A figure is NAME=REGEX, its first group the number; a command that prints the same figure
more than once gives its first. Alternating spreads a loaded machine's changes over both
sides instead of one. --log keeps each run's output.
"""
import argparse
import os
import pathlib
import re
import statistics
import subprocess
import sys


def spread(values):
    if not values:
        return "no figure"
    return "min %.4g  median %.4g  max %.4g  (%d runs)" % (min(values), statistics.median(values), max(values),
                                                             len(values))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--a", required=True, help="the first command (a shell line)")
    parser.add_argument("--b", required=True, help="the second command (a shell line)")
    parser.add_argument("--figure", action="append", required=True, help="NAME=REGEX, repeatable")
    parser.add_argument("--log", type=pathlib.Path, help="a folder for each run's output")
    args = parser.parse_args()
    figures = [f.split("=", 1) for f in args.figure]
    results = {side: {name: [] for name, _ in figures} for side in "ab"}
    ratios = {name: [] for name, _ in figures}
    loads = []
    if args.log:
        args.log.mkdir(parents=True, exist_ok=True)
    for pair in range(args.pairs):
        got = {}
        for side in "ab":
            before = os.getloadavg()[0]
            run = subprocess.run(getattr(args, side), shell=True, capture_output=True, text=True)
            loads += [before, os.getloadavg()[0]]
            output = run.stdout + run.stderr
            if args.log:
                (args.log / ("%02d-%s.txt" % (pair, side))).write_text(output)
            if run.returncode != 0:
                print("pair %d, %s: exit %d\n%s" % (pair, side, run.returncode, output[-2000:]), file=sys.stderr)
            for name, pattern in figures:
                found = re.search(pattern, output)
                if found:
                    value = float(found.group(1))
                    results[side][name].append(value)
                    got[side, name] = value
        line = []
        for name, _ in figures:
            a, b = got.get(("a", name)), got.get(("b", name))
            if a and b is not None:
                ratios[name].append(b / a)
            line.append("%s a=%s b=%s" % (name, a, b))
        print("pair %d: %s" % (pair, "; ".join(line)), flush=True)
    for name, _ in figures:
        print("%s: a: %s" % (name, spread(results["a"][name])))
        print("%s: b: %s" % (name, spread(results["b"][name])))
        print("%s: b/a per pair: %s" % (name, spread(ratios[name])))
    print("load average (1 min) around the runs: %s" % spread(loads))


if __name__ == "__main__":
    main()
