"""What the build installs (pip installs the same files into site-packages): the two modules,
and ostrel's core in a folder of its own that only the modules look in, so that nothing else on
the path sees the core and uninstalling leaves nothing behind."""
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig
import textwrap

import pytest

SUFFIX = sysconfig.get_config_var("EXT_SUFFIX")
FOLDER = "ostrel.libs"
CORE = FOLDER + "/libostrel_core.so"

# Imports both modules from the installed copy alone and reports where each came from and
# where the loader found the core.
LOADED = textwrap.dedent("""
    import json, ostrel, ostrelgui
    with open("/proc/self/maps") as maps:
        cores = sorted({line.split()[-1] for line in maps if line.rstrip().endswith("/libostrel_core.so")})
    print(json.dumps([ostrel.__file__, ostrelgui.__file__, cores]))
""")


def build_cmake(build_dir):
    """The cmake that made the build: the one on the path may be an older one (Debian's) that
    cannot read its install rules."""
    found = re.search(r"^CMAKE_COMMAND:INTERNAL=(.+)$", (build_dir / "CMakeCache.txt").read_text(), re.MULTILINE)
    return found.group(1) if found else "cmake"


@pytest.fixture(scope="module")
def installed(build_dir, tmp_path_factory):
    prefix = tmp_path_factory.mktemp("prefix")
    subprocess.run([build_cmake(build_dir), "--install", str(build_dir), "--prefix", str(prefix)], check=True,
                   capture_output=True, timeout=120)
    return prefix


def runpath(path):
    out = subprocess.run(["readelf", "-d", str(path)], check=True, capture_output=True, text=True).stdout
    (line,) = [line for line in out.splitlines() if "(RUNPATH)" in line or "(RPATH)" in line] or [""]
    return line[line.find("[") + 1:line.rfind("]")].split(":") if line else []


def test_the_install_holds_the_two_modules_and_the_core_in_its_own_folder(installed):
    files = sorted(str(path.relative_to(installed)) for path in installed.rglob("*") if not path.is_dir())
    assert files == sorted(["ostrel" + SUFFIX, "ostrelgui" + SUFFIX, CORE])
    assert sorted(path.name for path in installed.iterdir()) == sorted(["ostrel" + SUFFIX, "ostrelgui" + SUFFIX,
                                                                        FOLDER])


def test_the_installed_modules_load_the_core_from_their_own_folder(installed):
    env = dict(os.environ, PYTHONPATH=str(installed))
    env.pop("LD_LIBRARY_PATH", None)
    out = subprocess.run([sys.executable, "-c", LOADED], check=True, capture_output=True, text=True, env=env,
                         cwd=installed, timeout=120).stdout
    ostrel_file, gui_file, cores = json.loads(out.splitlines()[-1])
    assert pathlib.Path(ostrel_file) == installed / ("ostrel" + SUFFIX)
    assert pathlib.Path(gui_file) == installed / ("ostrelgui" + SUFFIX)
    assert [pathlib.Path(core) for core in cores] == [installed / CORE]


@pytest.mark.skipif(shutil.which("readelf") is None, reason="needs readelf")
def test_the_installed_files_name_no_folder_of_the_build(installed):
    # Only a path relative to the module itself: the build tree may be gone, or hold another build.
    assert runpath(installed / ("ostrel" + SUFFIX)) == ["$ORIGIN/" + FOLDER]
    for name in ("ostrelgui" + SUFFIX, CORE):
        assert [entry for entry in runpath(installed / name) if not entry.startswith("$ORIGIN")] == [], name


def test_the_installing_page_counts_the_units_that_the_install_line_compiles(build_dir, tmp_path):
    """What pip's build compiles, as configured here with pyproject's settings: the units, those of the binding
    pool, and those that read pybind11's headers, which a line run again compiles again (each run's build
    environment holds them at a new path); the installing page gives the same numbers."""
    root = pathlib.Path(__file__).resolve().parents[2]
    defines = re.findall(r'^(\w+) = "(\w+)"$', (root / "pyproject.toml").read_text().split(
        "[tool.scikit-build.cmake.define]")[1].split("\n[")[0], re.MULTILINE)
    pybind11 = subprocess.run([sys.executable, "-m", "pybind11", "--cmakedir"], check=True, capture_output=True,
                              text=True).stdout.strip()
    subprocess.run([build_cmake(build_dir), "-S", str(root), "-B", str(tmp_path), "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DPython3_EXECUTABLE=" + sys.executable, "-Dpybind11_DIR=" + pybind11,
                    *("-D%s=%s" % define for define in defines)], check=True, capture_output=True, timeout=300)
    commands = subprocess.run(["ninja", "-C", str(tmp_path), "-t", "commands"], check=True, capture_output=True,
                              text=True).stdout.splitlines()
    units = [command for command in commands if " -c " in command]
    include = subprocess.run([sys.executable, "-c", "import pybind11; print(pybind11.get_include())"], check=True,
                             capture_output=True, text=True).stdout.strip()
    reading = [command for command in units if include in command]
    pool = (tmp_path / "build.ninja").read_text().count("pool = binding_units")
    page = " ".join((root / "docs" / "installing.md").read_text().split())
    assert "a Release build of %d compile units" % len(units) in page
    assert "the %d units of its binding pool" % pool in page
    assert "keeps the %d units that do not include them and compiles again the %d that do" % (
        len(units) - len(reading), len(reading)) in page
    assert "compiles the %d that do again, the binding pool whole" % len(reading) in page
