#!/usr/bin/env bash
# Installs what is needed, builds once with CMake (tests, emulated boards and
# benchmarks on) and runs every test: ctest, then pytest on that build (PYTEST_WORKERS processes).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh
[ -n "${PYTHON:-}" ] || . scripts/activate  # the checkout's .venv, where install-deps.sh made one

export CCACHE_BASEDIR="$(dirname "$root")" CCACHE_NOHASHDIR=1
PY=${PYTHON:-$(command -v python3)}
. scripts/find-cmake.sh
find_cmake "$PY" || { echo "test.sh: $cmake_found: bash scripts/install-deps.sh puts one there" >&2; exit 1; }
# The environment's pybind11, on every run: a build configured with another one is pointed at it.
pybind11_DIR=$("$PY" -m pybind11 --cmakedir)
rm -rf build/pybind11  # a private copy that earlier versions of this script installed there
# -Og: the binding units compile about an eighth faster than at -O1, and the tests run about as fast.
"$CMAKE" -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-Og \
  -DOSTREL_BUILD_TESTS=ON -DOSTREL_EMULATION=ON -DOSTREL_BUILD_BENCH=ON -DPython3_EXECUTABLE="$PY" \
  -Dpybind11_DIR="$pybind11_DIR"
"$CMAKE" --build build

# The ten slowest units of the build, from ninja's log (the last time each was built).
echo "Slowest units (s):"
awk -F'\t' 'NR > 1 && $4 ~ /\.o$/ { t[$4] = ($2 - $1) / 1000 } END { for (o in t) printf "%8.1f  %s\n", t[o], o }' \
  build/.ninja_log | sort -rn | head -10 || true  # head closing early must not end the run

# About half of ctest's time is waiting too (servers, time-outs): two tests a core.
"$CTEST" --test-dir build --output-on-failure --no-tests=error -j "${CTEST_PARALLEL_LEVEL:-$(( 2 * $(nproc) ))}"

# Much of pytest's time goes to waiting (on servers, time-outs, other processes): the test files run in
# two processes a core and one more, at most 8 (each holds the modules and its servers), a file's tests in one
# process, in order, as they run alone. The tests marked runs_alone (their bounds are times that hold on a
# machine they have to themselves) run after them, one at a time: each one among the others would first wait
# for every test under way to end, the machine idle but for the longest.
workers=${PYTEST_WORKERS:-$(( 2 * $(nproc) + 1 < 8 ? 2 * $(nproc) + 1 : 8 ))}
run_pytest() {
  PYTHONPATH="$root/build/python${PYTHONPATH:+:$PYTHONPATH}" OSTREL_BUILD_DIR="$root/build" \
    "$PY" -m pytest tests/python tests/families -q "$@"
}
status=0
run_pytest -n "$workers" --dist loadfile -m "not runs_alone" || status=$?
alone=0
run_pytest -m runs_alone || alone=$?
if [ "$status" -eq 5 ] && [ "$alone" -eq 5 ]; then
  echo "pytest collected no tests" >&2
  exit 1
fi
[ "$status" -eq 5 ] && status=0
[ "$alone" -eq 5 ] && alone=0
[ "$status" -ne 0 ] && exit "$status"
exit "$alone"
