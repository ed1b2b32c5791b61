"""The Python packages that building and testing ostrel take from the environment of the interpreter
that runs this: the build's requirements as pyproject.toml pins them, and what the tests and benchmarks use.

    python scripts/python-packages.py          prints, one a line, what pip is to install here
    python scripts/python-packages.py --pin NAME
                                               prints NAME's requirement, and fails where NAME
                                               is missing here or outside it

What is missing is always to be installed. A package present at a version outside its pin is
replaced only in the checkout's own .venv; an environment of the user's may hold it for other
projects, so it is left as it is, with a note on the error stream (pip install . builds in an
isolated environment of its own, which takes the pins from pyproject.toml anyway, and the scripts
that build give their build a pybind11 of its own in the build folder)."""
import pathlib
import re
import sys

try:
    import importlib.metadata as metadata
except ImportError:
    sys.exit("ostrel needs Python 3.8 or newer; this is " + sys.version.split()[0])

ROOT = pathlib.Path(__file__).resolve().parents[1]
TESTS = ["pytest", "pyzmq", "dv-processing"]


def build_requirements():
    text = (ROOT / "pyproject.toml").read_text()
    table = re.search(r"^\[build-system\][^\n]*\n(.*?)(?=^\[|\Z)", text, re.MULTILINE | re.DOTALL)
    requires = re.search(r"^requires\s*=\s*\[(.*?)\]", table.group(1), re.MULTILINE | re.DOTALL)
    return re.findall(r"\"([^\"]+)\"", requires.group(1))


def release(version):
    """The numeric release of a version, "2.13.6" as (2, 13, 6); what follows it is ignored."""
    found = re.match(r"\d+(?:\.\d+)*", version)
    return tuple(int(part) for part in found.group().split(".")) if found else ()


def compare(left, right):
    width = max(len(left), len(right))
    left, right = left + (0,) * (width - len(left)), right + (0,) * (width - len(right))
    return (left > right) - (left < right)


def matches(version, clause):
    operator, wanted = re.fullmatch(r"\s*(~=|==|!=|<=|>=|<|>)\s*([\w.*+!-]+)\s*", clause).groups()
    have = release(version)
    if wanted.endswith(".*"):
        prefix = release(wanted[:-2])
        same = have[:len(prefix)] + (0,) * (len(prefix) - len(have)) == prefix
        return same if operator == "==" else not same
    wanted = release(wanted)
    order = compare(have, wanted)
    if operator == "~=":
        return order >= 0 and have[:len(wanted) - 1] == wanted[:-1]
    return {"==": order == 0, "!=": order != 0, "<=": order <= 0, ">=": order >= 0, "<": order < 0,
            ">": order > 0}[operator]


def installed(name):
    for spelling in (name, name.replace("-", "_")):
        try:
            return metadata.version(spelling)
        except metadata.PackageNotFoundError:
            pass
    return None


def state(requirement):
    """(name, installed version or None, whether that version is within the requirement)."""
    name, clauses = re.fullmatch(r"\s*([A-Za-z0-9][\w.-]*)\s*(.*)", requirement).groups()
    version = installed(name)
    within = version is not None and all(matches(version, c) for c in clauses.split(",") if c.strip())
    return name, version, within


def main(arguments):
    requirements = build_requirements() + TESTS
    if arguments[:1] == ["--pin"] and len(arguments) == 2:
        (requirement,) = [r for r in requirements if state(r)[0] == arguments[1]]
        print(requirement)
        return 0 if state(requirement)[2] else 1
    if arguments:
        sys.exit(__doc__)
    own = pathlib.Path(sys.prefix).resolve() == (ROOT / ".venv").resolve()
    for requirement in requirements:
        name, version, within = state(requirement)
        if version is None or (own and not within):
            print(requirement)
        elif not within:
            test_build = ", and the test build installs one within the pin in its build folder" \
                if name == "pybind11" else ""
            print("%s %s in %s is left as it is, outside the build's pin %s: pip install . builds with its own copy%s"
                  % (name, version, sys.prefix, requirement, test_build), file=sys.stderr)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
