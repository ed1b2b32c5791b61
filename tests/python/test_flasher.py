"""The flasher's functions from Python, against emulated boards and boot loaders."""
import hashlib
import os
import pathlib
import random
import re
import struct
import subprocess
import sys
import threading
import time

import pytest

import ostrel

flasher = ostrel.flasher


def emulation_built(build_dir):
    cache = (build_dir / "CMakeCache.txt").read_text()
    return re.search(r"^OSTREL_EMULATION:BOOL=(ON|TRUE|1)$", cache, re.M) is not None


@pytest.fixture
def emulation(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    yield ostrel._emulation
    ostrel._emulation.unplug_all()


def random_bytes(n, seed):
    return random.Random(seed).getrandbits(8 * n).to_bytes(n, "little") if n else b""


def boot_image(sections, entry, checksum_error=0):
    """An FX3 boot image: header, sections of 32-bit words, terminating section."""
    image = b"CY\x00\xb0"
    total = 0
    for address, words in sections:
        image += struct.pack("<II", len(words), address) + struct.pack("<%dI" % len(words), *words)
        total += sum(words)
    return image + struct.pack("<III", 0, entry, (total + checksum_error) & 0xFFFFFFFF)


def test_the_submodule_holds_the_two_functions():
    assert {name for name in dir(flasher) if not name.startswith("__")} == {"flash_empty_devkit", "flash_firmware"}


def test_help_returns_zero(capfd):
    assert flasher.flash_firmware("-h") == 0
    printed = capfd.readouterr().out
    assert printed.startswith("-w -t 'target' 'binfile' : program the binary file in FPGA,FX3 or FLASH\n")
    assert printed.endswith("FPGA_BOOT : FPGA flash \nFX3_BOOT : FPGA flash \n")


@pytest.mark.parametrize(
    "call",
    [
        lambda: flasher.flash_firmware(text="-h"),
        lambda: flasher.flash_firmware(1),
        lambda: flasher.flash_firmware(None),
        lambda: flasher.flash_empty_devkit(image="fw.img"),
        lambda: flasher.flash_empty_devkit(["fw.img"]),
    ],
)
def test_arguments_are_one_text_given_by_position_or_by_its_name(call, capfd):
    """A keyword of another name is refused as a wrong type is, before anything runs (command_line and path
    are the names)."""
    with pytest.raises(TypeError):
        call()
    assert capfd.readouterr().out == "", "the flasher ran"


def test_failures_come_back_as_minus_one(emulation, capfd):
    assert flasher.flash_firmware("-r -t FPGA_BOOT") == -1
    assert flasher.flash_empty_devkit("fw.img") == -1
    assert capfd.readouterr().out == "Error: not DevKit connected\nEither no FX3 found or too many found\n"


def test_flash_empty_devkit_refuses_a_missing_file_and_then_starts_a_good_one(emulation, tmp_path, capfd):
    loader = emulation.plug_fx3_boot_loader("PY-BOOT")
    with pytest.raises(ValueError, match="Cannot open the firmware image"):
        flasher.flash_empty_devkit(str(tmp_path / "missing.img"))
    assert not loader.is_started()
    assert loader.ram_write_sizes() == []

    words = list(range(1, 514))  # 513 words: a chunk of 2048 bytes and one of 4
    path = tmp_path / "firmware.img"
    path.write_bytes(boot_image([(0x40000000, words)], 0x40000100))
    assert flasher.flash_empty_devkit(str(path)) == 0
    assert loader.ram_write_addresses() == [0x40000000, 0x40000800]
    assert loader.ram_write_sizes() == [2048, 4]
    assert bytes(loader.read_ram(0x40000000, 2052)) == struct.pack("<513I", *words)
    assert loader.start_address() == 0x40000100
    assert "start = 2048 end = 2052 size = 4\nr = 4\n" in capfd.readouterr().out


def test_a_bad_checksum_is_a_failure_and_starts_nothing(emulation, tmp_path, capfd):
    loader = emulation.plug_fx3_boot_loader("PY-BOOT")
    path = tmp_path / "firmware.img"
    path.write_bytes(boot_image([(0x40000000, [1, 2, 3])], 0x40000000, checksum_error=1))
    assert flasher.flash_empty_devkit(str(path)) == -1
    assert not loader.is_started()
    assert "Error: Checksum error in firmware binary" in capfd.readouterr().err


def test_an_fpga_image_flashed_from_python_reads_back(emulation, tmp_path, capfd):
    board = emulation.plug_fx3_board(0x04B4, 0x5BC2, "PY-FLASH", 0x7E)
    image = random_bytes(100000, 7)
    path = tmp_path / "fpga.bin"
    path.write_bytes(image)
    assert flasher.flash_firmware("-wv %s 1.2.3.4 -w -t FPGA_BOOT %s --skip" % (path, path)) == 0
    assert bytes(board.read_flash(0x400100, len(image))) == image
    assert bytes(board.read_flash(0x3FFFFB, 13)) == struct.pack("<4HBI", 1, 2, 3, 4, 1, len(image))
    assert board.flash_erase_log() == [63, 64, 65]

    assert flasher.flash_firmware("-w -t FPGA %s -r -t FPGA_BOOT" % path) == 0
    assert bytes(board.last_fpga_bitstream()) == image
    assert "FPGA_Firmware size: 100000\n" in capfd.readouterr().out


def test_container_digests_are_those_of_hashlib(emulation, tmp_path):
    emulation.plug_fx3_board(0x04B4, 0x5BC2, "PY-MD5", 0x7E)
    path = tmp_path / "image.bin"
    chooser = random.Random(1321)
    for n in [0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, chooser.randrange(2000, 300000)]:
        data = random_bytes(n, n)
        path.write_bytes(data)
        assert flasher.flash_firmware("-wv %s 0.0.0.1" % path) == 0
        wrapped = path.read_bytes()
        assert wrapped[22:54].decode() == hashlib.md5(data).hexdigest(), n
        assert wrapped[54:] == data


def test_several_boards_and_no_terminal_flash_nothing(emulation, tmp_path, capfd):
    if os.isatty(0):
        pytest.skip("standard input is a terminal")
    boards = [emulation.plug_fx3_board(0x04B4, 0x5BC2, "PY-%d" % k, 0x7E) for k in range(2)]
    path = tmp_path / "fpga.bin"
    path.write_bytes(random_bytes(1000, 3))
    assert flasher.flash_firmware("-wv %s 1.0.0.0" % path) == -1  # even -wv needs a chosen board
    assert "no terminal to choose one" in capfd.readouterr().out
    for board in boards:
        assert board.flash_erase_log() == []


def test_other_threads_run_while_the_flasher_waits(emulation, tmp_path):
    loader = emulation.plug_fx3_boot_loader("PY-SLOW")
    loader.set_control_fault(0xA0, -1, emulation.Fault.silence, 0, -1)
    path = tmp_path / "firmware.img"
    path.write_bytes(boot_image([(0x40000000, [1, 2, 3])], 0x40000000))
    result = []
    worker = threading.Thread(target=lambda: result.append(flasher.flash_empty_devkit(str(path))))
    worker.start()
    # This thread sees the silent request only if the flasher let go of the interpreter.
    deadline = time.monotonic() + 60
    while loader.transfers_in_flight() == 0:
        assert worker.is_alive(), "the flasher held the interpreter until it was done"
        assert time.monotonic() < deadline
        time.sleep(0.001)
    loader.unplug()  # the request in flight ends at once
    worker.join()
    assert result == [-1]
    assert not loader.is_started()


def test_progress_steps_begin_with_a_carriage_return_and_python_text_reads_each_as_a_line(build_dir, tmp_path):
    """What the flasher page says of its progress in a file or a pipe: one line of steps, each after a carriage
    return, which Python's text mode reads as an empty line and then a line per step."""
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    (tmp_path / "fpga.bin").write_bytes(bytes(1024))
    code = ("import ostrel\nostrel._emulation.plug_fx3_board(0x04B4, 0x5BC2, 'KIT-1', 4)\n"
            "ostrel.flasher.flash_firmware('-wv fpga.bin 1.2.3.4 -w -t FPGA_BOOT fpga.bin --skip')\n")
    run = [sys.executable, "-c", code]
    raw = subprocess.run(run, cwd=tmp_path, capture_output=True, timeout=120, check=True).stdout
    assert b"Erasing FPGA Info Sectors\n\rErasing: 0%\rErasing flash: 100%\n" in raw
    lines = subprocess.run(run, cwd=tmp_path, capture_output=True, text=True, timeout=120, check=True).stdout
    assert "Erasing FPGA Info Sectors\n\nErasing: 0%\nErasing flash: 100%\n" in lines
    page = " ".join((pathlib.Path(__file__).resolve().parents[2] / "docs" / "flasher.md").read_text().split())
    assert "finds an empty line and then each step on a line of its own" in page
