import fcntl
import importlib.util
import os
import pathlib
import sys

import pytest

BUILD_DIR = pathlib.Path(os.environ.get("OSTREL_BUILD_DIR", pathlib.Path(__file__).resolve().parents[1] / "build"))

# The shared helpers (servers, kit_server, ...) live in tests/python; a family's own tests,
# in tests/families/NAME, import them too.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "python"))


@pytest.fixture(scope="session")
def build_dir():
    return BUILD_DIR


def missing_test_build():
    """Why the tests cannot run here, or None: they need the test build's modules (its fixture module
    too), which pip install . does not install."""
    if importlib.util.find_spec("ostrel_fixtures") is not None:
        return None
    how = ("PYTHONPATH=$PWD/build/python OSTREL_BUILD_DIR=$PWD/build python3 -m pytest tests/python tests/families "
           "(or a part of them)")
    if (BUILD_DIR / "python").is_dir():
        where = "%s holds one: run them on it from the checkout, as %s" % (BUILD_DIR, how)
    else:
        where = ("bash scripts/test.sh makes it in build/ and runs every test; then a part runs alone, from the "
                 "checkout, as " + how)
    return ("the tests need the test build (its module ostrel_fixtures is not on the path), which pip install . "
            "does not make: " + where)


def pytest_configure(config):
    config.addinivalue_line("markers", "fixed_ports: binds the visualiser's fixed ports 33335/33336; run serially")
    config.addinivalue_line("markers", "runs_alone: its bounds are times that hold on a machine it has to itself: "
                                       "under pytest-xdist no other test runs meanwhile")
    config.addinivalue_line("markers", "long: the file's tests take a minute or more: under pytest-xdist the file "
                                       "starts before the others, so that it does not end the run late")
    missing = missing_test_build()
    if missing:
        pytest.exit(missing, returncode=pytest.ExitCode.USAGE_ERROR)


def pytest_collection_modifyitems(config, items):
    # The long files first, each file's tests in their order: pytest-xdist hands out the files in this order.
    items.sort(key=lambda item: item.get_closest_marker("long") is None)


@pytest.fixture(scope="session")
def _run_folder(tmp_path_factory):
    """A folder of this run that every pytest-xdist worker shares (None without workers)."""
    if "PYTEST_XDIST_WORKER" not in os.environ:
        return None
    return tmp_path_factory.getbasetemp().parent


@pytest.fixture(autouse=True)
def _turn(request, _run_folder):
    """Under pytest-xdist a test marked runs_alone runs while no other does: it holds the run's lock
    alone, every other test holds it shared. The turnstile, taken on the way in, holds the tests that
    come later back while it waits for the ones under way."""
    if _run_folder is None:
        yield
        return
    alone = request.node.get_closest_marker("runs_alone") is not None
    with open(_run_folder / "tests.turnstile", "a") as turnstile, open(_run_folder / "tests.lock", "a") as lock:
        fcntl.flock(turnstile, fcntl.LOCK_EX)
        try:
            fcntl.flock(lock, fcntl.LOCK_EX if alone else fcntl.LOCK_SH)
        finally:
            fcntl.flock(turnstile, fcntl.LOCK_UN)
        yield
