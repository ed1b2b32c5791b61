"""Runs the benchmarks of a build and prints one table: benchmark, figure, unit, aim, met.

    python3 bench/run.py [BUILD] [--family NAME ...] [--quick]

BUILD (default build-release) is a build configured with -DOSTREL_BUILD_BENCH=ON, built already:
this builds nothing. Every benchmark runs: the programs of BUILD/bench and the Python scripts of
bench/, each pinned with taskset to the cores its row names (a machine without those cores runs it
on as many of the cores it has). --family runs only the named chip families' benchmarks.
--quick runs each benchmark once with its smallest sizes, unpinned, for a check that they all run
(on a test build too); its figures are no measurement.

The rows: RUNS and AIMS below for the benchmarks of the core, and the same two lists in
bench/families/NAME/benchmarks.py for each chip family's. A run row is

    (cores, program, arguments, arguments with --quick)

cores as taskset takes them ("" for none); program a file of BUILD/bench or a script of bench/ or of
bench/families/*/; "{build}" in the arguments stands for BUILD. Quick arguments replace the
arguments; None leaves the benchmark out of --quick. A Google Benchmark program writes its report
as JSON into a file (--benchmark_out); with --quick it runs each benchmark of the smallest size for a
moment (--benchmark_min_time), leaving out runs of a fixed length of their own (a minimum time or an
iteration count of their own), unless its quick arguments give a --benchmark_filter. A script runs
with --json and hands its figures over on its last line; node_roundtrip_bench and stream_bench,
which are no Google Benchmark programs, have a reader of their own below.

An aim row is (program, figure: a regular expression searched in the figure's name, aim): an aim
is a comparison with a number and a unit, such as ">= 50 M words/s", "<= 300 ms" or ">= 80 %".
"""
import argparse
import json
import os
import pathlib
import re
import runpy
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BENCH = pathlib.Path(__file__).resolve().parent
FAMILIES = BENCH / "families"

RUNS = [
    ("2", "archive_bench", "", ""),
    ("2,3", "node_roundtrip_bench", "20000", "100"),
    ("", "gui_bench", "", None),
    ("2", "nested_list_bench.py", "", "--seconds 0.05"),
    ("2", "numpy_beside_node_bench.py", "", "--rounds 20"),
    ("2", "filter_bench", "", ""),
    ("2", "dv_processing_compare.py", "{build}/bench/filter_bench", "{build}/bench/filter_bench --runs 1 "
     "--min-time 0.01 --sizes 1024"),
    ("2,3", "python_proxy_bench.py", "20000", "100 --no-cpp"),
    ("2", "link_bench", "", ""),
    ("2,3", "usb_link_bench", "", ""),
    ("2", "flasher_bench", "", ""),
    ("2,3,4", "camera_bench", "", None),
    ("2,3", "stream_bench", "", "--events 100000"),
    ("2,3", "stream_compare.py", "{build}/bench/stream_bench", "{build}/bench/stream_bench --events 20000 --runs 1 "
     "--batches 1024"),
    ("2,3", "python_events_bench.py", "", "--events 10000 --repeats 1"),
]
AIMS = []

TIME_UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
PREFIXES = {"": 1.0, "k": 1e3, "M": 1e6, "G": 1e9}
# Settings Google Benchmark writes into a run's name; they say how it ran, not what.
SETTINGS = re.compile(r"/(min_time:[0-9.]+|min_warmup_time:[0-9.]+|iterations:[0-9]+|repeats:[0-9]+|real_time|"
                      r"manual_time|process_time|threads:[0-9]+)")


def figures_of_node_roundtrip(output):
    figures = []
    for line in output.splitlines():
        call = re.match(r"(\S.*?)\s+p50\s+([0-9.]+) us\s+p99\s+([0-9.]+) us", line)
        if call:
            figures += [(call.group(1) + " p50", [(float(call.group(2)), "us")]),
                        (call.group(1) + " p99", [(float(call.group(3)), "us")])]
        idle = re.search(r"client ([0-9.]+) % of a core, server ([0-9.]+) % of a core", line)
        if idle:
            figures += [("idle client node", [(float(idle.group(1)), "% of a core")]),
                        ("idle server node", [(float(idle.group(2)), "% of a core")])]
    return figures


def figures_of_stream_bench(output):
    rows = [json.loads(line) for line in output.splitlines() if line.startswith("{")]
    return [("batches of %d" % row["batch"], [(row["rate"], "events/s")]) for row in rows]


# The programs that are no Google Benchmark programs: the reader of their output, the arguments it needs.
NOT_GOOGLE_BENCHMARK = {
    "node_roundtrip_bench": (figures_of_node_roundtrip, []),
    "stream_bench": (figures_of_stream_bench, ["--json"]),
}


def family_rows():
    """{family: (runs, aims)} of bench/families/*/benchmarks.py."""
    rows = {}
    for path in sorted(FAMILIES.glob("*/benchmarks.py")):
        found = runpy.run_path(str(path))
        rows[path.parent.name] = (found["RUNS"], found.get("AIMS", []))
    return rows


def script_path(name):
    """A benchmark script by name: in bench/ or in a family's folder."""
    for path in [BENCH / name, *sorted(FAMILIES.glob("*/" + name))]:
        if path.is_file():
            return path
    return None


def pinning(cores, available):
    """The cores to pin to: the named ones, or where the machine lacks one, as many of its last
    cores as were named (all it has when it has fewer); and whether it fell back."""
    named = [int(c) for c in cores.split(",")]
    if set(named) <= set(available):
        return named, False
    return available[-len(named):], True


def parse_aim(text):
    """An aim ("<= 300 ms", ">= 50 M words/s") as (comparison, value in base units, dimension)."""
    found = re.fullmatch(r"\s*(<=|>=|<|>)\s*([0-9.]+)\s*(?:([kMG])\s+)?(\S.*?)\s*", text)
    if not found:
        raise ValueError("not an aim: %r" % text)
    comparison, number, prefix, unit = found.groups()
    scale, dimension = base(unit)
    return comparison, float(number) * PREFIXES[prefix or ""] * scale, dimension


def base(unit):
    """(factor to the base unit, dimension) of a unit: times in seconds, rates per second."""
    if unit in TIME_UNITS:
        return TIME_UNITS[unit], "s"
    if unit.endswith("/s"):
        return 1.0, "/s"
    return 1.0, unit


def met(value, unit, aim):
    """"yes" or "no"; "?" when the aim's unit does not fit the figure's."""
    comparison, target, dimension = parse_aim(aim)
    scale, figure_dimension = base(unit)
    if figure_dimension != dimension:
        return "?"
    value *= scale
    holds = {"<=": value <= target, ">=": value >= target, "<": value < target, ">": value > target}[comparison]
    return "yes" if holds else "no"


def shown(value, unit):
    """(figure, unit) as the table prints them: rates with k, M or G, three significant digits."""
    if unit.endswith("/s") and abs(value) >= 1e3:
        for prefix in ("G", "M", "k"):
            if abs(value) >= PREFIXES[prefix]:
                value, unit = value / PREFIXES[prefix], ("%s%s" % (prefix, unit) if unit == "B/s"
                                                          else "%s %s" % (prefix, unit))
                break
    return ("%.3g" % value if abs(value) < 1e3 else "%.0f" % value), unit


def google_benchmark_figures(report):
    """(name, [(value, unit), ...]) of each run: items or bytes per second where it counts them,
    and its time per iteration."""
    rows = []
    for run in json.loads(report)["benchmarks"]:
        if run.get("run_type") == "aggregate":
            continue
        name = SETTINGS.sub("", run["name"])
        if run.get("error_occurred"):
            rows.append((name, "error: " + run.get("error_message", "")))
            continue
        figures = [(run[key], unit) for key, unit in (("items_per_second", "items/s"), ("bytes_per_second", "B/s"))
                   if key in run]
        rows.append((name, figures[:1] + [(run["real_time"], run["time_unit"])]))
    return rows


def script_figures(output):
    """The figures of a script's last line of JSON, or None (with its last line of text) when it gave none."""
    lines = output.strip().splitlines()
    if lines and lines[-1].startswith("{"):
        figures = json.loads(lines[-1])["figures"]
        if figures:
            return [(f["figure"], [(f["value"], f["unit"])]) for f in figures], None
        lines = lines[:-1]
    return None, lines[-1] if lines else "no output"


def quick_filter(program, own_filter):
    """The benchmarks of a Google Benchmark program that --quick runs: per benchmark the one of the
    smallest arguments, none with a fixed length of its own."""
    if own_filter:
        return own_filter
    listed = subprocess.run([str(program), "--benchmark_list_tests=true"], capture_output=True, text=True,
                            timeout=60, check=True).stdout.split()
    smallest = {}
    for name in listed:
        if re.search(r"/(min_time|iterations):", name):
            continue
        parts = SETTINGS.sub("", name).split("/")
        arguments = tuple(int(p.rsplit(":", 1)[-1]) for p in parts if re.fullmatch(r"(\w+:)?-?[0-9]+", p))
        kind = "/".join(p for p in parts if not re.fullmatch(r"(\w+:)?-?[0-9]+", p))
        if kind not in smallest or arguments < smallest[kind][0]:
            smallest[kind] = (arguments, name)
    if not smallest:
        return None
    return ["--benchmark_filter=^(%s)$" % "|".join(re.escape(name) for _, name in smallest.values())]


class Runner:
    def __init__(self, build, quick, scratch):
        self.build, self.quick, self.scratch = build, quick, scratch
        self.available = sorted(os.sched_getaffinity(0))
        self.fell_back = False
        self.table, self.notes, self.failed = [], [], []
        path = os.pathsep.join(filter(None, [str(build / "python"), os.environ.get("PYTHONPATH")]))
        self.env = {**os.environ, "OSTREL_BUILD_DIR": str(build), "PYTHONPATH": path}

    def command(self, program, arguments):
        """The command line of a row, or a note why it cannot run."""
        arguments = [a.replace("{build}", str(self.build)) for a in shlex.split(arguments)]
        if program.endswith(".py"):
            script = script_path(program)
            if script is None:
                return None, "no such script"
            return [sys.executable, str(script), *arguments, "--json"], None
        executable = self.build / "bench" / program
        if not executable.is_file():
            return None, "not built in %s" % self.build
        if program in NOT_GOOGLE_BENCHMARK:
            return [str(executable), *arguments, *NOT_GOOGLE_BENCHMARK[program][1]], None
        if program == "gui_bench" and not os.environ.get("DISPLAY") and shutil.which("Xvfb") is None:
            return None, "left out: it needs a display (DISPLAY, or Xvfb to start one)"
        # The report goes to a file: what the program's own code prints stays out of it.
        report = ["--benchmark_out=%s" % (self.scratch / (program + ".json")), "--benchmark_out_format=json"]
        if self.quick:
            own = [a for a in arguments if a.startswith("--benchmark_filter=")]
            only = quick_filter(executable, own)
            if only is None:
                return None, "left out of --quick: every run of it has a fixed length of its own"
            rest = [a for a in arguments if a not in own]
            return [str(executable), *report, "--benchmark_min_time=0.01", *only, *rest], None
        return [str(executable), *report, *arguments], None

    def run(self, number, total, row):
        cores, program, arguments, quick_arguments = row
        if self.quick:
            if quick_arguments is None:
                self.notes.append("%s: left out of --quick (its runs have a fixed length)" % program)
                return
            arguments = quick_arguments
        try:
            line, why = self.command(program, arguments)
        except subprocess.SubprocessError as error:
            self.fail(program, "could not list its benchmarks (%s)" % error, "")
            return
        if line is None:
            self.notes.append("%s: %s" % (program, why))
            return
        if cores and not self.quick:
            pinned, fell_back = pinning(cores, self.available)
            self.fell_back |= fell_back
            line = ["taskset", "-c", ",".join(map(str, pinned)), *line]
        print("[%d/%d] %s" % (number, total, " ".join(line)), file=sys.stderr, flush=True)
        started = time.monotonic()
        process = subprocess.Popen(line, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=self.env,
                                   cwd=BENCH.parent, start_new_session=True)
        try:
            output, errors = process.communicate(timeout=300 if self.quick else 3600)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            output, errors = process.communicate()
            self.fail(program, "timed out", errors)
            return
        except BaseException:
            # Interrupted: the benchmark, in a session of its own, would go on without us.
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            raise
        print("    %.1f s" % (time.monotonic() - started), file=sys.stderr, flush=True)
        if process.returncode != 0:
            self.fail(program, "failed (exit %d)" % process.returncode, errors)
            return
        try:
            figures = self.figures(program, output)
        except (OSError, ValueError, KeyError) as error:
            self.fail(program, "gave no figures (%s)" % error, output)
            return
        for name, found in figures:
            if isinstance(found, str) and found.startswith("error: "):
                self.notes.append("%s: %s: %s" % (program, name, found))
                found = "error"
            self.table.append((program, name, found))

    def figures(self, program, output):
        if program.endswith(".py"):
            figures, why = script_figures(output)
            if figures is None:
                self.notes.append("%s: no figures: %s" % (program, why))
                return [("", "none")]
            return figures
        if program in NOT_GOOGLE_BENCHMARK:
            return NOT_GOOGLE_BENCHMARK[program][0](output)
        return google_benchmark_figures((self.scratch / (program + ".json")).read_text())

    def fail(self, program, what, errors):
        self.failed.append(program)
        self.notes.append("%s: %s" % (program, what))
        self.table.append((program, "", "failed"))
        print("%s: %s\n%s" % (program, what, "\n".join(errors.strip().splitlines()[-20:])), file=sys.stderr)


def aim_for(aims, program, figure):
    for aim_program, pattern, aim in aims:
        if aim_program == program and re.search(pattern, figure):
            return aim
    return None


def table_line(program, name, found, aims):
    """The table's columns for a figure: of its values, the one in the aim's unit when there is an aim."""
    benchmark = "%s: %s" % (program, name) if name else program
    if isinstance(found, str):
        return benchmark, found, "", "-", "-"
    aim = aim_for(aims, program, name)
    value, unit = found[0]
    if aim:
        dimension = parse_aim(aim)[2]
        value, unit = next(((v, u) for v, u in found if base(u)[1] == dimension), found[0])
    figure, unit_shown = shown(value, unit)
    return benchmark, figure, unit_shown, aim or "-", met(value, unit, aim) if aim else "-"


def print_table(table, aims):
    lines = [("benchmark", "figure", "unit", "aim", "met")] + [table_line(*entry, aims) for entry in table]
    widths = [max(len(line[i]) for line in lines) for i in range(5)]
    for line in lines:
        print("  ".join([line[0].ljust(widths[0]), line[1].rjust(widths[1]), line[2].ljust(widths[2]),
                         line[3].ljust(widths[3]), line[4]]).rstrip())


def unlisted(build, runs):
    """Benchmarks that no row runs: programs of the build and scripts of bench/."""
    named = {program for _, program, _, _ in runs}
    programs = {p.name for p in (build / "bench").glob("*_bench") if p.is_file() and os.access(p, os.X_OK)}
    scripts = {p.name for pattern in ("*_bench.py", "*_compare.py")
               for p in [*BENCH.glob(pattern), *FAMILIES.glob("*/" + pattern)]}
    return sorted((programs | scripts) - named)


def main():
    families = family_rows()
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build-release", help="the build (default build-release)")
    parser.add_argument("--family", nargs="+", choices=sorted(families), help="only these families' benchmarks")
    parser.add_argument("--quick", action="store_true", help="each benchmark once with its smallest sizes, unpinned")
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    if not (build / "bench").is_dir():
        sys.exit("%s holds no benchmarks: configure it with -DOSTREL_BUILD_BENCH=ON and build it" % build)

    runs, aims = ([], []) if args.family else (list(RUNS), list(AIMS))
    for family, (family_runs, family_aims) in families.items():
        if not args.family or family in args.family:
            runs += family_runs
            aims += family_aims
    for aim in aims:
        parse_aim(aim[2])

    with tempfile.TemporaryDirectory(prefix="ostrel-bench-") as scratch:
        runner = Runner(build, args.quick, pathlib.Path(scratch))
        for number, row in enumerate(runs, 1):
            runner.run(number, len(runs), row)
    if not args.family:
        for name in unlisted(build, [*RUNS, *(row for rows, _ in families.values() for row in rows)]):
            runner.notes.append("%s: not run: no row of bench/run.py or bench/families/*/benchmarks.py names it"
                                % name)
    if runner.fell_back:
        print("this machine has cores %s: benchmarks pinned to cores it lacks ran on as many of its last cores"
              % ",".join(map(str, runner.available)))
    for note in runner.notes:
        print(note)
    print_table(runner.table, aims)
    return 1 if runner.failed else 0


if __name__ == "__main__":
    sys.exit(main())
