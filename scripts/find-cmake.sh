# Sourced by the bash scripts that build: find_cmake PYTHON sets CMAKE and CTEST to a CMake at
# least as new as the floor of CMakeLists.txt, or returns 1 with cmake_found saying what it saw.
# The path's cmake comes first; then the environment of PYTHON, where install-deps.sh puts PyPI's:
# pip writes it to that environment's scripts folder, or to the user's when it falls back to
# --user, and neither need be on the path (an environment not activated, pyenv not rehashed,
# ~/.local/bin not yet on the path of a fresh login).

# CMake reads its commands in any case and with any indent; the floor is the first version given
# (3.27 of "3.27...3.31").
cmake_floor=$(grep -iE '^[[:space:]]*cmake_minimum_required[[:space:]]*\(' \
  "$(dirname "${BASH_SOURCE[0]}")/../CMakeLists.txt" | head -n 1 |
  sed -nE 's/.*\([[:space:]]*VERSION[[:space:]]+([0-9]+(\.[0-9]+)*).*/\1/Ip')

# The version that this cmake reports, or nothing (not a cmake, or a pyenv shim with no target).
cmake_version() {
  { "$1" --version 2>/dev/null || true; } | sed -n '1s/^cmake version \([0-9][0-9.]*\).*/\1/p'
}

find_cmake() {
  local python=$1 candidate version folder
  local -a candidates=() folders=()
  cmake_found=""
  if [ -z "$cmake_floor" ]; then
    cmake_found="no CMake floor: CMakeLists.txt gives no cmake_minimum_required(VERSION ...)"
    return 1
  fi
  if candidate=$(command -v cmake); then candidates+=("$candidate"); fi
  mapfile -t folders < <("$python" -c 'import os, site, sysconfig
print(sysconfig.get_path("scripts"))
if site.ENABLE_USER_SITE:
    get = getattr(sysconfig, "get_preferred_scheme", lambda key: os.name + "_user")
    print(sysconfig.get_path("scripts", get("user")))')
  local looked="the path" seen=""
  for folder in "${folders[@]}"; do
    if [ -x "$folder/cmake" ]; then candidates+=("$folder/cmake"); fi
    looked+=", $folder"
  done
  for candidate in "${candidates[@]}"; do
    version=$(cmake_version "$candidate")
    if [ -n "$version" ] && printf '%s\n%s\n' "$cmake_floor" "$version" | sort -V -C; then
      CMAKE=$candidate
      CTEST=$(dirname "$candidate")/ctest
      [ -x "$CTEST" ] || CTEST=ctest
      return 0
    fi
    seen+="${seen:+, }$candidate is ${version:-not a CMake that runs}"
  done
  cmake_found="no CMake $cmake_floor or newer in $looked${seen:+ ($seen)}"
  return 1
}
