#!/usr/bin/env bash
# Installs what building and testing ostrel needs on a fresh Debian machine.
# Idempotent and quick when everything is already present.
#
# The Python packages go to $PYTHON when it is set, else to python3; where python3 is
# Debian's own, which pip may not install into (it is marked externally managed), they go to
# the checkout's virtual environment .venv, made here, which ". scripts/activate" puts first
# on the path. scripts/python-packages.py says which (and which it leaves alone).
set -euo pipefail
cd "$(dirname "$0")/.."

# Under sudo, what this makes in the checkout (.venv) would be root's, and the user's own pip
# could not write to it afterwards: apt-get alone goes through sudo, below.
if [ "$(id -u)" -eq 0 ] && [ "${SUDO_UID:-0}" != 0 ] && [ "$(stat -c %u .)" != 0 ]; then
  echo "install-deps.sh: run it as yourself, without sudo: it calls sudo for apt-get alone," \
       "and the checkout's .venv it makes must be yours" >&2
  exit 1
fi

APT_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  libcereal-dev rapidjson-dev libzmq3-dev cppzmq-dev libsodium-dev
  libconcurrentqueue-dev libusb-1.0-0-dev liblog4cpp5-dev
  libglfw3-dev libimgui-dev libstb-dev libglew-dev libgl-dev libgl1-mesa-dri
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-apps
  python3-dev python3-venv python3-pip
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  # Given on the command line: sudo leaves an exported one out of apt-get's environment.
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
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
wanted=$("$PY" scripts/python-packages.py)
if [ -n "$wanted" ]; then
  mapfile -t wanted <<<"$wanted"
  "$PY" -m pip install -q "${wanted[@]}"
fi

# The build takes CMake 3.27 or newer ($<COMPILE_ONLY:...>); Debian 12's is 3.25, so there the
# environment gets PyPI's, which the scripts that build find there whether it is on the path or not.
. scripts/find-cmake.sh
if ! find_cmake "$PY"; then
  "$PY" -m pip install -q "cmake>=$cmake_floor"
  if ! find_cmake "$PY"; then
    echo "install-deps.sh: the build needs CMake $cmake_floor or newer, and pip installed PyPI's cmake for $PY," \
         "but there is $cmake_found. Put a CMake $cmake_floor or newer first on the path, then run this again" >&2
    exit 1
  fi
fi
