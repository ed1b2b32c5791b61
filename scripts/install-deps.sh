#!/usr/bin/env bash
# Installs what building and testing ostrel needs on a fresh Debian machine.
# Idempotent and quick when everything is already present.
#
# The Python packages go to $PYTHON when it is set, else to python3; where python3 is
# Debian's own, which pip may not install into (it is marked externally managed), they go to
# the checkout's virtual environment .venv, made here, which ". scripts/activate" puts first
# on the path.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  libcereal-dev rapidjson-dev libzmq3-dev cppzmq-dev libsodium-dev
  libconcurrentqueue-dev libusb-1.0-0-dev liblog4cpp5-dev
  libglfw3-dev libimgui-dev libstb-dev libglew-dev libgl-dev libgl1-mesa-dri
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-apps
  python3-dev python3-venv python3-pip
)
PIP_PACKAGES=("pybind11>=2.13,<2.14" "scikit-build-core>=0.10" pytest pyzmq dv-processing)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ -n "${PYTHON:-}" ]; then
  PY=$PYTHON
else
  # Activating fails only where python3 is externally managed and .venv is not there yet.
  if ! . scripts/activate 2>/dev/null; then
    python3 -m venv .venv
    . scripts/activate
  fi
  PY=python3
fi
if ! "$PY" - <<'PYEOF' 2>/dev/null
import importlib.metadata as m, sys
def v(n):
    return tuple(int(x) for x in m.version(n).split(".")[:2])
ok = v("pybind11")[:2] == (2, 13)
for n in ("scikit-build-core", "pytest", "pyzmq", "dv-processing"):
    m.version(n)
sys.exit(0 if ok else 1)
PYEOF
then
  "$PY" -m pip install -q "${PIP_PACKAGES[@]}"
fi

# The build takes CMake 3.27 or newer ($<COMPILE_ONLY:...>); Debian 12's is 3.25, so there the
# environment gets PyPI's, which comes first on the path once the environment is active.
cmake_version=$(cmake --version 2>/dev/null | sed -n 's/^cmake version \([0-9]*\)\.\([0-9]*\).*/\1 \2/p' || true)
read -r major minor <<<"${cmake_version:-0 0}"
if [ "$major" -lt 3 ] || { [ "$major" -eq 3 ] && [ "$minor" -lt 27 ]; }; then
  "$PY" -m pip install -q "cmake>=3.27"
fi
