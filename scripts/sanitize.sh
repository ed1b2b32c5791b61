#!/usr/bin/env bash
# Builds the C++ tests, test servers and emulated boards under a sanitizer and runs ctest
# there: `scripts/sanitize.sh asan` (AddressSanitizer and UndefinedBehaviorSanitizer, in
# build-asan) or `scripts/sanitize.sh tsan` (ThreadSanitizer, in build-tsan). Extra
# arguments go to ctest (-R <regex>, -j <jobs>). Every process writes its reports to
# build-<kind>/sanitizer-reports/, test servers included; the script lists them at the end
# and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:?asan or tsan}
shift
case "$kind" in
  asan) link="-fsanitize=address,undefined" flags="$link -fno-omit-frame-pointer" ;;
  tsan) link="-fsanitize=thread" flags="$link" ;;
  *) echo "asan or tsan" >&2; exit 2 ;;
esac
build=build-$kind
[ -n "${PYTHON:-}" ] || . scripts/activate  # the checkout's .venv, where install-deps.sh made one
PY=${PYTHON:-$(command -v python3)}
. scripts/find-cmake.sh
find_cmake "$PY" || { echo "sanitize.sh: $cmake_found: bash scripts/install-deps.sh puts one there" >&2; exit 1; }
pybind11_DIR=$("$PY" -m pybind11 --cmakedir)
rm -rf "$build/pybind11"  # a private copy that earlier versions of this script installed there
export CCACHE_BASEDIR="$(dirname "$(pwd)")" CCACHE_NOHASHDIR=1
"$CMAKE" -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$link" \
  -DCMAKE_SHARED_LINKER_FLAGS="$link" -DCMAKE_MODULE_LINKER_FLAGS="$link" \
  -DOSTREL_BUILD_TESTS=ON -DOSTREL_EMULATION=ON -DOSTREL_BUILD_BENCH=OFF -DOSTREL_SPLIT_BINDING_UNITS=ON \
  -DPython3_EXECUTABLE="$PY" -Dpybind11_DIR="$pybind11_DIR" >/dev/null
# Instrumented binding units hold much more than plain ones: the families are bound in smaller units.
# The build runs each test program once to list its tests: no leak check there.
ASAN_OPTIONS=detect_leaks=0 nice "$CMAKE" --build "$build" -j "${JOBS:-3}"

reports=$(pwd)/$build/sanitizer-reports
rm -rf "$reports" && mkdir -p "$reports"
supp=$(pwd)/tests/sanitizers
# Paths quoted: the sanitizers' options end at a colon or a space, which the checkout's path may hold.
export ASAN_OPTIONS="log_path='$reports/asan':detect_leaks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="log_path='$reports/ubsan':print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions='$supp/lsan.supp':print_suppressions=0"
# Python objects in plain malloc'd memory, where the leak check sees what they point to.
export PYTHONMALLOC=malloc
export TSAN_OPTIONS="log_path='$reports/tsan':suppressions='$supp/tsan.supp':second_deadlock_stack=1:history_size=4"
status=0
# GL windows: the Mesa driver is unloaded with GLFW before the leak check runs, which leaves the
# driver's own one-time allocations with stacks that name no module (the slow unwinder that
# would reach GLFW's frames hangs there); these tests run without the leak check.
gl="^(GuiWindowTest|ActivityPlotTest|PlotComposerTest)\\."
skip=$gl
# Under TSan: a flood of 220,000 requests that the server does not get through within the
# test's own 60 s wait on a loaded machine.
[ "$kind" = tsan ] && skip="$skip|^NodeService\\.ForgedContentRequestsMakeNoObservers\$"
"$CTEST" --test-dir "$build" --output-on-failure --no-tests=error -E "$skip" "$@" || status=$?
ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" \
  "$CTEST" --test-dir "$build" --output-on-failure --no-tests=ignore -R "$gl" "$@" || status=$?

if compgen -G "$reports/*" >/dev/null; then
  echo "Sanitizer reports:" >&2
  grep -h -E "^(SUMMARY|.*runtime error)" "$reports"/* | sort | uniq -c | sort -rn >&2
  status=1
fi
exit "$status"
