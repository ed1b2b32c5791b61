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


def pytest_configure(config):
    config.addinivalue_line("markers", "fixed_ports: binds the visualiser's fixed ports 33335/33336; run serially")
