import os
import pathlib

import pytest

BUILD_DIR = pathlib.Path(os.environ.get("OSTREL_BUILD_DIR", pathlib.Path(__file__).resolve().parents[2] / "build"))


@pytest.fixture(scope="session")
def build_dir():
    return BUILD_DIR


def pytest_configure(config):
    config.addinivalue_line("markers", "fixed_ports: binds the visualiser's fixed ports 33335/33336; run serially")
