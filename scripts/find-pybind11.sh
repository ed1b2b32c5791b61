# Sourced by the bash scripts that build: find_pybind11 PYTHON BUILD sets pybind11_DIR to the CMake
# folder of a pybind11 within the build's pin (pyproject.toml's). That is the environment's where it
# holds one; else a copy of the build's own in BUILD/pybind11, installed there the first time, since
# an environment of the user's may keep another pybind11 for other projects. The scripts pass it to
# CMake on every run, so that a build configured with another pybind11 is pointed at this one.

find_pybind11() {
  local python=$1 copy=$2/pybind11 packages pin
  [[ $copy = /* ]] || copy=$PWD/$copy
  local -a with_copy=()
  packages=$(dirname "${BASH_SOURCE[0]}")/python-packages.py
  if ! pin=$("$python" "$packages" --pin pybind11); then
    [ -n "$pin" ] || return 1  # python-packages.py said why
    with_copy=(env "PYTHONPATH=$copy${PYTHONPATH:+:$PYTHONPATH}")
    if ! "${with_copy[@]}" "$python" "$packages" --pin pybind11 >/dev/null; then
      rm -rf "$copy"
      "$python" -m pip install -q --target "$copy" "$pin" || {
        echo "the build needs $pin, which pip could not install into $copy" >&2
        return 1
      }
    fi
  fi
  pybind11_DIR=$("${with_copy[@]}" "$python" -m pybind11 --cmakedir)
}
