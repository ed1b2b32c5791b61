"""The set-up scripts in the environments a user brings: which cmake the scripts that build call,
what install-deps.sh installs into an environment and what it leaves alone, and when it refuses to
run. Each test runs the scripts in a copy of the checkout's scripts and build files, against a
virtual environment of its own whose pip and pytest are stand-ins that record what they are asked
(pip "installs" a package by writing its metadata, pybind11 also as a module that names a CMake
folder of its own, and PyPI's cmake as a stand-in cmake; it carries the real pip's vendored
libraries), with stand-ins for dpkg-query, apt-get and an older cmake first on the path: nothing is
built, nothing is fetched, and nothing goes into the machine's own environments."""
import inspect
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import textwrap

import pip._vendor as pip_vendor
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
OLD_CMAKE = "3.25.1"  # Debian 12's
NEW_CMAKE = "3.31.6"
# The user's scheme, where pip --user installs (get_preferred_scheme came with Python 3.10).
USER_SCHEME = ("USER = sysconfig.get_preferred_scheme('user') if hasattr(sysconfig, 'get_preferred_scheme') "
               "else os.name + '_user'")

# A cmake (or ctest) that answers --version and records every other call, tagged with its name.
TOOL = textwrap.dedent("""\
    #!/bin/sh
    if [ "$1" = --version ]; then echo "cmake version {version}"; exit 0; fi
    echo "{tag} $*" >> {log}
""")


def write_package(site, name, version):
    """Installs name at version in site as its metadata alone; pybind11 also as a module whose
    --cmakedir names a folder inside it, which tells one copy from another."""
    for old in site.glob(name.replace("-", "_") + "-*.dist-info"):
        shutil.rmtree(old)
    info = site / (name.replace("-", "_") + "-" + version + ".dist-info")
    info.mkdir(parents=True)
    (info / "METADATA").write_text("Metadata-Version: 2.1\nName: %s\nVersion: %s\n" % (name, version))
    if name == "pybind11":
        (site / "pybind11").mkdir(exist_ok=True)
        (site / "pybind11" / "__init__.py").write_text("")
        (site / "pybind11" / "__main__.py").write_text(
            "import pathlib\nprint(pathlib.Path(__file__).parent / 'share' / 'cmake' / 'pybind11')\n")


# pip: records its arguments and installs each requirement (in the environment, or in the folder
# that --target names) at the version the requirement names first; PyPI's cmake also as a cmake
# and ctest in the folder given.
PIP = textwrap.dedent("""\
    import json, pathlib, re, shutil, sys, sysconfig
    {write_package}
    with open({log!r}, "a") as log:
        log.write(json.dumps(sys.argv[1:]) + "\\n")
    arguments = sys.argv[2:]
    site = pathlib.Path(sysconfig.get_path("purelib"))
    if "--target" in arguments:
        at = arguments.index("--target")
        site = pathlib.Path(arguments[at + 1])
        del arguments[at:at + 2]
    for requirement in [a for a in arguments if not a.startswith("-")]:
        name = re.match(r"[\\w.-]+", requirement).group()
        found = re.search(r"(?:>=|==)\\s*([\\d.]+)", requirement)
        write_package(site, name, found.group(1) if found else "1.0")
        if name == "cmake" and {cmake_folder!r}:
            folder = pathlib.Path({cmake_folder!r})
            folder.mkdir(parents=True, exist_ok=True)
            for tool in ("cmake", "ctest"):
                (folder / tool).write_text({tool!r}.format(version={new!r}, tag="new-" + tool, log={calls!r}))
                (folder / tool).chmod(0o755)
""")


class Setup:
    """A copy of the checkout's scripts with stand-in tools, and an environment to run them with."""

    def __init__(self, tmp_path):
        self.tmp = tmp_path
        self.checkout = tmp_path / "checkout"
        shutil.copytree(ROOT / "scripts", self.checkout / "scripts")
        for name in ("CMakeLists.txt", "pyproject.toml"):
            shutil.copy(ROOT / name, self.checkout)
        (self.checkout / "examples").mkdir()
        self.home = tmp_path / "home"
        self.home.mkdir()
        self.calls = tmp_path / "calls.log"  # cmake's, ctest's, apt's
        self.pip_log = tmp_path / "pip.log"
        self.tools = tmp_path / "tools"
        self.tools.mkdir()
        for name, text in {"dpkg-query": "#!/bin/sh\nprintf 'install ok installed'\n",
                           "apt-get": "#!/bin/sh\necho \"apt-get $*\" >> %s\nexit 1\n" % self.calls,
                           "sudo": "#!/bin/sh\necho \"sudo $*\" >> %s\nexit 1\n" % self.calls}.items():
            self.tool(name, text)
        self.path_cmake(OLD_CMAKE)

    def tool(self, name, text):
        (self.tools / name).write_text(text)
        (self.tools / name).chmod(0o755)

    def path_cmake(self, version):
        """The cmake and ctest first on the path, and what their calls are tagged with."""
        tag = "new" if version == NEW_CMAKE else "old"
        for name in ("cmake", "ctest"):
            self.tool(name, TOOL.format(version=version, tag=tag + "-" + name, log=self.calls))

    def environment(self, folder, cmake_to="scripts", system_site=False, packages=()):
        """A virtual environment at folder (not activated); pip puts PyPI's cmake in its scripts
        folder, in the user's (pip's fall-back to --user), or nowhere that the scripts look."""
        options = ["--system-site-packages"] if system_site else []
        subprocess.run([sys.executable, "-m", "venv", "--without-pip", *options, str(folder)], check=True,
                       timeout=120)
        python = folder / "bin" / "python"
        site = pathlib.Path(self.ask(python, "sysconfig.get_path('purelib')"))
        cmake_folder = {"scripts": str(folder / "bin"), "user": self.ask(python, "sysconfig.get_path('scripts', USER)"),
                        "nowhere": ""}[cmake_to]
        (site / "pip").mkdir()
        (site / "pip" / "__init__.py").write_text("")
        # What pip carries (packaging, tomli), as the real one does: the package list reads with it.
        (site / "pip" / "_vendor").symlink_to(pathlib.Path(pip_vendor.__file__).parent)
        (site / "pip" / "__main__.py").write_text(PIP.format(
            write_package=inspect.getsource(write_package), log=str(self.pip_log), cmake_folder=cmake_folder,
            tool=TOOL, new=NEW_CMAKE, calls=str(self.calls)))
        (site / "pytest").mkdir()
        (site / "pytest" / "__init__.py").write_text("")
        (site / "pytest" / "__main__.py").write_text(
            "import sys\nwith open(%r, 'a') as log:\n    log.write('pytest ' + ' '.join(sys.argv[1:]) + '\\n')\n"
            % str(self.calls))
        for name, version in packages:
            write_package(site, name, version)
        return python

    def ask(self, python, expression):
        return subprocess.run([str(python), "-c", "import os, sysconfig; %s; print(%s)" % (USER_SCHEME, expression)], check=True,
                              capture_output=True, text=True, env={"HOME": str(self.home)}, timeout=60).stdout.strip()

    def run(self, *command, path=(), cwd=None, **variables):
        env = {"HOME": str(self.home), "PATH": ":".join([*map(str, path), str(self.tools), "/usr/bin", "/bin"])}
        env.update({key: str(value) for key, value in variables.items()})
        return subprocess.run(["bash", *command], cwd=cwd or self.checkout, env=env, capture_output=True,
                              text=True, timeout=120)

    def pip_calls(self):
        return [json.loads(line) for line in self.pip_log.read_text().splitlines()] if self.pip_log.exists() else []

    def tool_calls(self):
        """The calls of the stand-in cmake, ctest, apt-get, sudo and pytest, and the call logs emptied."""
        lines = self.calls.read_text().splitlines() if self.calls.exists() else []
        self.calls.write_text("")
        return lines


@pytest.fixture
def setup(tmp_path):
    return Setup(tmp_path)


def installed_requirements(calls):
    return [argument for call in calls for argument in call[1:] if not argument.startswith("-")]


@pytest.mark.parametrize("cmake_to, on_path", [
    ("scripts", OLD_CMAKE),  # PYTHON's environment not activated, or pyenv not rehashed
    ("user", OLD_CMAKE),     # pip fell back to --user, and ~/.local/bin is not on the path yet
    ("scripts", NEW_CMAKE),  # a new enough cmake on the path (CI's): that one, and nothing installed
])
def test_the_scripts_that_build_call_a_cmake_new_enough_wherever_pip_put_it(setup, cmake_to, on_path):
    setup.path_cmake(on_path)
    # A pybind11 within the pin, whatever the machine's own site-packages (which the user's case sees) hold.
    python = setup.environment(setup.tmp / "env", cmake_to, system_site=cmake_to == "user",
                               packages=[("pybind11", "2.13.6")])
    first = setup.run("scripts/install-deps.sh", PYTHON=python)
    assert first.returncode == 0, first.stderr
    cmake_installs = [r for r in installed_requirements(setup.pip_calls()) if r.startswith("cmake")]
    assert cmake_installs == (["cmake>=3.27"] if on_path == OLD_CMAKE else [])
    installs = setup.pip_calls()
    again = setup.run("scripts/install-deps.sh", PYTHON=python)
    assert again.returncode == 0, again.stderr
    assert setup.pip_calls() == installs  # the second run installs nothing
    setup.tool_calls()

    built = setup.run("scripts/test.sh", PYTHON=python)
    assert built.returncode == 0, built.stderr
    calls = setup.tool_calls()
    assert [call.split()[0] for call in calls] == ["new-cmake", "new-cmake", "new-ctest", "pytest", "pytest"]
    assert calls[0].startswith("new-cmake -S . -B build ") and "-DPython3_EXECUTABLE=%s" % python in calls[0]
    assert calls[1] == "new-cmake --build build" and calls[2].startswith("new-ctest --test-dir build ")
    # Every test: the files side by side, then the tests that run alone, one at a time.
    assert " -m not runs_alone" in calls[3] and " -n " in calls[3], calls[3]
    assert calls[4].endswith(" -m runs_alone") and " -n " not in calls[4], calls[4]
    sanitized = setup.run("scripts/sanitize.sh", "asan", PYTHON=python)
    assert sanitized.returncode == 0, sanitized.stderr
    calls = setup.tool_calls()
    assert [call.split()[0] for call in calls] == ["new-cmake", "new-cmake", "new-ctest", "new-ctest"]
    assert calls[0].startswith("new-cmake -S . -B build-asan ") and "-DPython3_EXECUTABLE=%s" % python in calls[0]
    assert calls[1].startswith("new-cmake --build build-asan ")
    assert setup.pip_calls() == installs


def test_where_no_cmake_new_enough_can_be_found_the_scripts_say_so_and_build_nothing(setup):
    python = setup.environment(setup.tmp / "env", "nowhere")
    result = setup.run("scripts/install-deps.sh", PYTHON=python)
    assert result.returncode != 0
    said = result.stderr
    assert "needs CMake 3.27 or newer" in said and "%s/cmake is %s" % (setup.tools, OLD_CMAKE) in said, said
    assert str(python.parent) in said and "first on the path" in said
    for command in (["scripts/test.sh"], ["scripts/sanitize.sh", "tsan"]):
        result = setup.run(*command, PYTHON=python)
        assert result.returncode != 0 and "no CMake 3.27 or newer" in result.stderr, command
    assert setup.tool_calls() == []


@pytest.mark.parametrize("version", ["2.13.6", "3.1.0"])
def test_the_builds_take_the_environments_pybind11_on_every_run(setup, version):
    python = setup.environment(setup.tmp / "env", packages=[("pybind11", version)])
    site = pathlib.Path(setup.ask(python, "sysconfig.get_path('purelib')"))
    setup.path_cmake(NEW_CMAKE)
    active = dict(path=[python.parent], VIRTUAL_ENV=python.parent.parent)  # the user's own, activated
    result = setup.run("scripts/install-deps.sh", **active)
    assert result.returncode == 0, result.stderr
    assert [r for r in installed_requirements(setup.pip_calls()) if r.startswith("pybind11")] == []
    assert "left as it is" not in result.stderr
    setup.tool_calls()
    for command, build in ((["scripts/test.sh"], "build"), (["scripts/sanitize.sh", "asan"], "build-asan")):
        copy = setup.checkout / build / "pybind11"
        copy.mkdir(parents=True)  # the private copy that earlier versions of the scripts installed
        for _ in range(2):
            result = setup.run(*command, **active)
            assert result.returncode == 0, result.stderr
            configure = setup.tool_calls()[0]
            assert configure.startswith("new-cmake -S . -B %s " % build), configure
            assert "-Dpybind11_DIR=%s/pybind11/share/cmake/pybind11" % site in configure, configure
        assert not copy.exists()
    assert [r for r in installed_requirements(setup.pip_calls()) if r.startswith("pybind11")] == []


# pip's reading of a requirement: a pre-release meets none that names no pre-release.
@pytest.mark.parametrize("version, within", [("3.1.0", True), ("2.13.0", True), ("2.12.1", False),
                                             ("2.13.0rc1", False), ("3.0.0rc1", False), ("3.2.0", False),
                                             ("4.0.0", False)])
@pytest.mark.parametrize("own", [False, True], ids=["users-environment", "checkouts-venv"])
def test_a_pybind11_outside_the_requirement_is_replaced_only_in_the_checkouts_venv(setup, own, version, within):
    folder = setup.checkout / ".venv" if own else setup.tmp / "env"
    python = setup.environment(folder, packages=[("pybind11", version)])
    setup.path_cmake(NEW_CMAKE)
    result = setup.run("scripts/install-deps.sh", path=[folder / "bin"], VIRTUAL_ENV=folder)
    assert result.returncode == 0, result.stderr
    pybind11 = [r for r in installed_requirements(setup.pip_calls()) if r.startswith("pybind11")]
    assert pybind11 == ([] if within or not own else ["pybind11>=2.13,<3.2"])
    left = "pybind11 %s in %s is left as it is" % (version, folder)
    assert (left in result.stderr) == (not within and not own), result.stderr


def test_the_package_list_reads_requirements_as_pip_does(setup):
    """Extras, markers, arbitrary equality: pip's own reading, never a traceback."""
    python = setup.environment(setup.tmp / "env", packages=[("scikit-build-core", "0.11.0"), ("pybind11", "3.1.0"),
                                                            ("pytest", "8.0"), ("pytest-xdist", "3.0"),
                                                            ("pyzmq", "26.0"), ("dv-processing", "2.0")])
    project = setup.checkout / "pyproject.toml"
    project.write_text(project.read_text().replace(
        '["scikit-build-core>=0.10", "pybind11>=2.13,<3.2"]',
        '["scikit-build-core[pyproject]>=0.10", "pybind11>=2.13,<3.2; python_version >= \'3.8\'", '
        '"ninja===1.11.1", "old-only; python_version < \'3\'"]'))
    result = subprocess.run([str(python), "scripts/python-packages.py"], cwd=setup.checkout, capture_output=True,
                            text=True, timeout=60, env={"HOME": str(setup.home)})
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["ninja===1.11.1"]  # missing; the others are there or not for it
    assert "Traceback" not in result.stderr
    refused = subprocess.run([str(python), "scripts/python-packages.py", "--pin", "nothing"], cwd=setup.checkout,
                             capture_output=True, text=True, timeout=60, env={"HOME": str(setup.home)})
    assert refused.returncode != 0 and "Traceback" not in refused.stderr and "python-packages.py" in refused.stderr


def test_a_python_without_pip_is_told_what_to_install(setup):
    python = setup.environment(setup.tmp / "env")
    site = pathlib.Path(setup.ask(python, "sysconfig.get_path('purelib')"))
    shutil.rmtree(site / "pip")
    result = setup.run("scripts/install-deps.sh", PYTHON=python)
    assert result.returncode != 0 and "Traceback" not in result.stderr, result.stderr
    assert "%s has no pip" % python in result.stderr and "python3-pip" in result.stderr, result.stderr
    assert setup.pip_calls() == []


@pytest.mark.parametrize("written", ["cmake_minimum_required(VERSION 3.27)", "  CMAKE_MINIMUM_REQUIRED(VERSION 3.27)",
                                     "\tcmake_minimum_required ( VERSION 3.27...3.31 )"])
def test_the_cmake_floor_is_read_however_the_call_is_written(setup, written):
    lists = setup.checkout / "CMakeLists.txt"
    lists.write_text(re_floor.sub(written, lists.read_text(), count=1))
    python = setup.environment(setup.tmp / "env", "nowhere")  # PyPI's cmake goes nowhere the scripts look
    result = setup.run("scripts/install-deps.sh", PYTHON=python)
    # Only Debian 12's 3.25 is there: refused, whatever the case and indent of the call.
    assert result.returncode != 0 and "needs CMake 3.27 or newer" in result.stderr, result.stderr


re_floor = re.compile(r"^cmake_minimum_required\(VERSION [0-9.]+\)", re.MULTILINE)


@pytest.mark.skipif(shutil.which("g++") is None, reason="needs g++")
def test_the_sanitizers_reports_land_in_the_build_folder_whatever_the_checkouts_path(tmp_path):
    # A checkout whose path holds a space and a colon, where the sanitizers' options end.
    setup = Setup(tmp_path)
    setup.checkout = setup.checkout.rename(tmp_path / "a checkout: here")
    probe = tmp_path / "overflow"
    compiled = subprocess.run(["g++", "-fsanitize=address", "-x", "c++", "-", "-o", str(probe)],
                              input="int main() { int* p = new int[2]; int v = p[2]; delete[] p; return v; }",
                              capture_output=True, text=True, timeout=120)
    if compiled.returncode != 0:
        pytest.skip("no AddressSanitizer here: " + compiled.stderr)
    # ctest runs a program that overflows its heap, with the options the script exported.
    setup.tool("ctest", "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'ctest version %s'; exit 0; fi\n"
                        "%s\nexit 0\n" % (NEW_CMAKE, probe))
    setup.tool("cmake", TOOL.format(version=NEW_CMAKE, tag="new-cmake", log=setup.calls))
    python = setup.environment(tmp_path / "env", packages=[("pybind11", "3.1.0")])
    result = setup.run("scripts/sanitize.sh", "asan", PYTHON=python)
    reports = setup.checkout / "build-asan" / "sanitizer-reports"
    assert [path.name.split(".")[0] for path in reports.iterdir()] == ["asan", "asan"], result.stderr
    assert result.returncode != 0 and "heap-buffer-overflow" in result.stderr, result.stderr


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root, to be the sudo and to give the checkout away")
@pytest.mark.parametrize("caller, owner, refused", [
    (1000, 1000, True),   # sudo bash scripts/install-deps.sh in a user's checkout
    (1000, 0, False),     # a root shell of sudo's in root's own checkout
    (None, 1000, False),  # root itself, as in a container, in a checkout mounted from the host
])
def test_install_deps_refuses_sudo_in_a_checkout_that_is_not_roots(setup, caller, owner, refused):
    python = setup.environment(setup.tmp / "env")
    setup.tool("dpkg-query", "#!/bin/sh\necho dpkg-query >> %s\nprintf 'install ok installed'\n" % setup.calls)
    os.chown(setup.checkout, owner, owner)
    sudo = {"SUDO_USER": "someone", "SUDO_UID": caller, "SUDO_GID": caller} if caller is not None else {}
    result = setup.run("scripts/install-deps.sh", PYTHON=python, **sudo)
    if refused:
        assert result.returncode != 0 and "without sudo" in result.stderr, result.stderr
        assert setup.tool_calls() == [] and setup.pip_calls() == [] and not (setup.checkout / ".venv").exists()
    else:
        assert result.returncode == 0, result.stderr
        assert "dpkg-query" in setup.tool_calls()
