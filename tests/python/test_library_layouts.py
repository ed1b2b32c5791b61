"""The build finds a library as its package lays it out, in each Debian release it runs on: the
blocking concurrent queue's headers are in concurrentqueue/ of the include folder on Debian 12, with
no CMake config, and in concurrentqueue/moodycamel/ on Debian 13, whose CMake config names
concurrentqueue/. Each case configures a small project that includes the channel layer's fragment
against a prefix laid out as that release lays it out, with the system's own folders out of the
search, and reads which folder it found."""
import pathlib
import re
import subprocess

import pytest

from test_install_layout import build_cmake

ROOT = pathlib.Path(__file__).resolve().parents[2]
HEADERS = ["blockingconcurrentqueue.h", "concurrentqueue.h", "lightweightsemaphore.h"]
CONFIG = """\
add_library(concurrentqueue::concurrentqueue INTERFACE IMPORTED)
set_target_properties(concurrentqueue::concurrentqueue PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/../../../include/concurrentqueue/")
"""
PROJECT = """\
cmake_minimum_required(VERSION 3.27)
project(layout NONE)
add_library(Threads::Threads INTERFACE IMPORTED)
include({fragment})
file(WRITE ${{CMAKE_BINARY_DIR}}/found.txt "${{CONCURRENTQUEUE_INCLUDE_DIR}}")
"""


def debian12(prefix):
    return prefix / "include" / "concurrentqueue"


def debian13(prefix):
    config = prefix / "lib" / "cmake" / "concurrentqueue"
    config.mkdir(parents=True)
    (config / "concurrentqueueConfig.cmake").write_text(CONFIG)
    return prefix / "include" / "concurrentqueue" / "moodycamel"


def make_program(build_dir):
    """The build tool the test build was configured with."""
    return re.search(r"^CMAKE_MAKE_PROGRAM:FILEPATH=(.+)$", (build_dir / "CMakeCache.txt").read_text(), re.M).group(1)


def configure(build_dir, tmp_path, prefix):
    (tmp_path / "project").mkdir()
    (tmp_path / "project" / "CMakeLists.txt").write_text(
        PROJECT.format(fragment=ROOT / "src" / "channel" / "channel.cmake"))
    return subprocess.run([build_cmake(build_dir), "-S", str(tmp_path / "project"), "-B", str(tmp_path / "build"),
                           "-G", "Ninja", "-DCMAKE_MAKE_PROGRAM=%s" % make_program(build_dir),
                           "-DCMAKE_PREFIX_PATH=%s" % prefix, "-DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF",
                           "-DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF", "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"],
                          capture_output=True, text=True, timeout=120)


@pytest.mark.parametrize("layout", [debian12, debian13], ids=["Debian 12", "Debian 13"])
def test_the_queues_headers_are_found_where_each_release_puts_them(build_dir, tmp_path, layout):
    prefix = tmp_path / "usr"
    headers = layout(prefix)
    headers.mkdir(parents=True)
    for header in HEADERS:
        (headers / header).write_text("")
    result = configure(build_dir, tmp_path, prefix)
    assert result.returncode == 0, result.stdout + result.stderr
    assert pathlib.Path((tmp_path / "build" / "found.txt").read_text()) == headers
    # What the channel includes of the queue is in the folder found (the C library's headers are the system's).
    included = re.findall(r"^#include <(\w+\.h)>", (ROOT / "src" / "channel" / "Channel.hpp").read_text(), re.M)
    assert [header for header in included if header not in {"unistd.h"}] == ["blockingconcurrentqueue.h"]


def test_without_the_queue_the_build_stops_naming_its_header(build_dir, tmp_path):
    (tmp_path / "usr" / "include").mkdir(parents=True)
    result = configure(build_dir, tmp_path, tmp_path / "usr")
    assert result.returncode != 0 and "blockingconcurrentqueue.h" in result.stderr, result.stderr
