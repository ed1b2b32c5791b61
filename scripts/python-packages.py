"""The Python packages that building and testing ostrel take from the environment of the interpreter
that runs this: the build's requirements as pyproject.toml names them, and what the tests and
benchmarks use.

    python scripts/python-packages.py          prints, one a line, what pip is to install here

What is missing is always to be installed. A package present at a version outside its requirement
is replaced only in the checkout's own .venv; an environment of the user's may hold it for other
projects, so it is left as it is, with a note on the error stream (pip install . builds in an
isolated environment of its own, which takes the requirements from pyproject.toml anyway).

The requirements are read as pip reads them, with the packaging library and the TOML reader that
pip carries: this always runs under the interpreter whose pip installs what it prints."""
import pathlib
import sys

try:
    import importlib.metadata as metadata
except ImportError:
    sys.exit("ostrel needs Python 3.8 or newer; this is " + sys.version.split()[0])

try:
    from pip._vendor.packaging.requirements import Requirement
    from pip._vendor.packaging.utils import canonicalize_name
    from pip._vendor.packaging.version import InvalidVersion, Version
except ImportError:
    sys.exit("%s has no pip, which installs ostrel's Python packages: on Debian, sudo apt-get install python3-pip "
             "python3-venv (or run %s -m ensurepip), or set PYTHON to an interpreter with pip"
             % (sys.executable, sys.executable))
try:
    import tomllib
except ImportError:  # before Python 3.11: the reader pip carries
    from pip._vendor import tomli as tomllib

ROOT = pathlib.Path(__file__).resolve().parents[1]
# pytest-xdist: scripts/test.sh runs the tests in several processes at once.
TESTS = ["pytest", "pytest-xdist", "pyzmq", "dv-processing"]


def build_requirements():
    with open(ROOT / "pyproject.toml", "rb") as project:
        return tomllib.load(project)["build-system"]["requires"]


def installed_versions():
    """{canonical name: version} of the distributions this interpreter sees."""
    versions = {}
    for distribution in metadata.distributions():
        name = distribution.metadata["Name"]
        if name:
            versions.setdefault(canonicalize_name(name), distribution.version)
    return versions


def within(requirement, version):
    """Whether an installed version meets the requirement, as pip would judge it: pre-releases only
    where the requirement names one."""
    try:
        return requirement.specifier.contains(Version(version))
    except InvalidVersion:
        return requirement.specifier.contains(version)


def main(arguments):
    if arguments:
        sys.exit(__doc__)
    own = pathlib.Path(sys.prefix).resolve() == (ROOT / ".venv").resolve()
    versions = installed_versions()
    for text in build_requirements() + TESTS:
        requirement = Requirement(text)
        if requirement.marker is not None and not requirement.marker.evaluate():
            continue  # not for this interpreter
        version = versions.get(canonicalize_name(requirement.name))
        if version is None or (own and not within(requirement, version)):
            print(text)
        elif not within(requirement, version):
            print("%s %s in %s is left as it is, outside the build's requirement %s: pip install . builds with its "
                  "own; a CMake build of this environment (scripts/test.sh) needs one within it"
                  % (requirement.name, version, sys.prefix, text), file=sys.stderr)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
