"""bench/run.py: every benchmark of the build runs in its quick form and shows in one table, and
the table judges figures against aims in the aims' units."""
import importlib.util
import os
import pathlib
import re
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
RUNNER = ROOT / "bench" / "run.py"
HEADER = ["benchmark", "figure", "unit", "aim", "met"]


def load_runner():
    spec = importlib.util.spec_from_file_location("bench_run", RUNNER)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def program_of(command):
    """The benchmark a started command runs: its program, or the script that Python runs."""
    words = command.split()
    if words[0] == "taskset":
        words = words[3:]
    return pathlib.Path(words[1] if words[1].endswith(".py") else words[0]).name


def test_a_quick_run_shows_every_benchmark_it_runs_in_one_table(build_dir):
    if not (build_dir / "bench").is_dir():
        pytest.skip("the build has no benchmarks (OSTREL_BUILD_BENCH=OFF)")
    result = subprocess.run([sys.executable, str(RUNNER), str(build_dir), "--quick"], capture_output=True, text=True,
                            timeout=600, cwd=ROOT)
    assert result.returncode == 0, result.stdout + result.stderr[-4000:]

    lines = result.stdout.splitlines()
    header = [i for i, line in enumerate(lines) if line.split() == HEADER]
    assert len(header) == 1, result.stdout
    notes, rows = lines[:header[0]], lines[header[0] + 1:]
    ran = {program_of(command) for command in re.findall(r"^\[\d+/\d+\] (.+)$", result.stderr, re.MULTILINE)}
    assert ran, result.stderr
    shown = {row.split(":")[0].split()[0] for row in rows}
    assert ran == shown, (sorted(ran - shown), sorted(shown - ran))
    for row in rows:
        assert row.split()[-1] in ("-", "yes", "no"), row  # an aim's unit fits its figure

    # Every program of the build and every benchmark script either ran or has a note saying why not.
    noted = {note.split(":")[0] for note in notes}
    programs = {p.name for p in (build_dir / "bench").glob("*_bench") if p.is_file() and os.access(p, os.X_OK)}
    scripts = {p.name for pattern in ("*_bench.py", "*_compare.py") for p in (ROOT / "bench").rglob(pattern)}
    assert programs <= ran | noted
    assert scripts <= ran | noted
    assert [note for note in notes if "no row" in note] == []


@pytest.mark.parametrize("value, unit, aim, expected", [
    (300, "ms", "<= 0.3 s", "yes"),
    (0.301, "s", "<= 300 ms", "no"),
    (5.1e7, "items/s", ">= 50 M words/s", "yes"),
    (4.9e7, "events/s", ">= 50 M events/s", "no"),
    (2.9e5, "words/s", ">= 300 k words/s", "no"),
    (80.0, "%", ">= 80 %", "yes"),
    (1.0, "s", "< 1 s", "no"),
    (900, "MiB", "<= 1024 MiB", "yes"),
    (10, "ms", ">= 1 M events/s", "?"),
])
def test_an_aim_is_judged_in_its_own_unit(value, unit, aim, expected):
    assert load_runner().met(value, unit, aim) == expected


def test_a_figure_with_a_rate_and_a_time_is_judged_by_the_one_its_aim_names():
    runner = load_runner()
    aims = [("x_bench", "^Whole", "<= 10 ms")]
    found = [(2.8e7, "items/s"), (3.5, "ms")]
    assert runner.table_line("x_bench", "WholeConfiguration", found, aims) == (
        "x_bench: WholeConfiguration", "3.5", "ms", "<= 10 ms", "yes")
    assert runner.table_line("x_bench", "Other", found, aims) == ("x_bench: Other", "28", "M items/s", "-", "-")


@pytest.mark.parametrize("cores, available, expected", [
    ("2,3", list(range(8)), ([2, 3], False)),
    ("2", [0, 1], ([1], True)),
    ("2,3,4,5", [0, 1], ([0, 1], True)),
    ("2,3", [0, 1, 2], ([1, 2], True)),
])
def test_a_pinning_falls_back_to_the_cores_the_machine_has(cores, available, expected):
    assert load_runner().pinning(cores, available) == expected
