"""The private submodule that plugs emulated boards in and out."""
import array
import pathlib
import re
import subprocess
import sys

import pytest

import ostrel


def emulation_built(build_dir):
    cache = (build_dir / "CMakeCache.txt").read_text()
    return re.search(r"^OSTREL_EMULATION:BOOL=(ON|TRUE|1)$", cache, re.M) is not None


def logged_warnings(stderr):
    """The warning and error lines of the system's log in a program's standard error."""
    return [line for line in stderr.splitlines() if re.match(r"^[0-9:,]+ (WARN|ERROR|CRIT|ALERT|FATAL|EMERG) ", line)]


def example_lines(build_dir, name, timeout=600):
    """Runs examples/NAME.py on the emulated boards (skipped without emulation); it must exit 0
    and log no warning (its orderly end included). Answers the lines it printed."""
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    example = pathlib.Path(__file__).resolve().parents[2] / "examples" / (name + ".py")
    result = subprocess.run([sys.executable, str(example)], capture_output=True, text=True, timeout=timeout)
    assert result.returncode == 0, result.stdout + result.stderr
    assert logged_warnings(result.stderr) == []
    return result.stdout.splitlines()


def test_the_submodule_exists_exactly_in_emulation_builds(build_dir):
    assert hasattr(ostrel, "_emulation") == emulation_built(build_dir)


@pytest.fixture
def emulation(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    yield ostrel._emulation
    ostrel._emulation.unplug_all()


def test_boards_plug_in_at_distinct_places_and_unplug(emulation):
    first = emulation.plug_fx3_board(0x04B4, 0x5BC2, "PY-1", 0x7E)
    second = emulation.plug_fx3_board(0x04B4, 0x5BC2, "PY-2", 4)
    assert first.bus_number() == second.bus_number() == 256
    assert first.device_address() != second.device_address()
    assert (first.serial_number(), first.chip_set_id()) == ("PY-1", 0x7E)
    assert first.is_plugged()

    first.unplug()
    assert not first.is_plugged()
    assert second.is_plugged()
    third = emulation.plug_fx3_board(0x04B4, 0x5BC2, "PY-3", 1)
    assert third.device_address() == first.device_address()  # a freed place is used again


def test_a_device_whose_serial_is_plugged_in_already_is_refused_until_it_is_unplugged(emulation):
    """The lines that plug a board in, run again (a notebook's cell), would list a second board of the
    serial: it is refused, naming the serial and where the first is, whatever kind of device holds it, and
    so is a camera plugged back in after another device took its serial; once the first is unplugged, the
    second plugs in."""
    kit = emulation.plug_fx3_board(0x04B4, 0x5BC2, "PY-KIT", 4)
    camera = emulation.plug_camera(emulation.CameraModel.davis346, "PY-CAM")
    text = "An emulated device with serial number \"%s\" is plugged in already (Bus 256 Device %d): unplug it first"
    for plug, serial, place in [(lambda: emulation.plug_fx3_board(0x04B4, 0x5BC2, "PY-KIT", 4), "PY-KIT", kit),
                                (lambda: emulation.plug_fx3_boot_loader("PY-KIT"), "PY-KIT", kit),
                                (lambda: emulation.plug_camera(emulation.CameraModel.davis346, "PY-CAM"), "PY-CAM",
                                 camera)]:
        with pytest.raises(ValueError) as error:
            plug()
        assert str(error.value).startswith(text % (serial, place.device_address())), str(error.value)
    assert kit.is_plugged() and camera.is_plugged()
    camera.unplug()
    other = emulation.plug_fx3_board(0x04B4, 0x5BC1, "PY-CAM", 0)
    with pytest.raises(ValueError, match="\"PY-CAM\" is plugged in already"):
        camera.plug_in()
    other.unplug()
    camera.plug_in()
    kit.unplug()
    again = emulation.plug_fx3_board(0x04B4, 0x5BC2, "PY-KIT", 4)
    assert again.is_plugged() and camera.is_plugged()


def test_the_flash_starts_erased_and_keeps_what_is_programmed(emulation):
    board = emulation.plug_fx3_board(0x04B4, 0x5BC2, "PY-F", 0x7E)
    assert bytes(board.read_flash(0x3FFFFB, 8)) == b"\xff" * 8
    board.write_flash(0x3FFFFB, list(b"vorlinta"))
    assert bytes(board.read_flash(0x3FFFFB, 8)) == b"vorlinta"
    board.erase_flash_sector(0x3F)
    assert bytes(board.read_flash(0x3FFFFB, 5)) == b"\xff" * 5
    assert bytes(board.read_flash(0x400000, 3)) == b"nta"  # the next sector keeps its bytes
    assert board.flash_erase_log() == [0x3F]


def test_bytes_and_buffers_pass_as_a_list_of_ints_does(emulation):
    board = emulation.plug_fx3_board(0x04B4, 0x5BC2, "PY-B", 0x7E)
    forms = [list(b"ostrel"), b"ostrel", bytearray(b"ostrel"), memoryview(b"-ostrel")[1:],
             memoryview(b"o-s-t-r-e-l-")[::2]]  # the last one not contiguous
    for n, data in enumerate(forms):
        board.write_flash(16 * n, data)
    assert [bytes(board.read_flash(16 * n, 7)) for n in range(len(forms))] == [b"ostrel\xff"] * len(forms)
    for bad in ("ostrel", array.array("b", [-1]), array.array("H", [256]), [1, None]):
        with pytest.raises(TypeError):
            board.write_flash(0, bad)
    assert bytes(board.read_flash(0, 7)) == b"ostrel\xff"


@pytest.mark.parametrize(
    "call",
    [
        lambda e, b: e.plug_fx3_board(0x10000, 0x5BC2, "X", 0x7E),
        lambda e, b: e.plug_fx3_board(0x04B4, 0x5BC2, "X", 256),
        lambda e, b: b.set_chip_set_id(-1),
        lambda e, b: b.read_flash(16 * 1024 * 1024 - 4, 8),
        lambda e, b: b.write_flash(-1, [0]),
        lambda e, b: b.erase_flash_sector(256),
        lambda e, b: b.set_control_fault(0x1A5, -1, e.Fault.failure, 0, 1),
        lambda e, b: b.set_bulk_fault(0x81, e.Fault.silence, -1, 1),
    ],
)
def test_values_out_of_range_are_refused(emulation, call):
    board = emulation.plug_fx3_board(0x04B4, 0x5BC2, "PY-R", 0x7E)
    with pytest.raises(ValueError):
        call(emulation, board)


def test_fault_kinds_are_named(emulation):
    assert {f.name for f in emulation.Fault.__members__.values()} == {"failure", "shortTransfer", "silence"}
    board = emulation.plug_fx3_board(0x04B4, 0x5BC2, "PY-S", 0x7E)
    board.set_control_fault(0xA5, -1, emulation.Fault.silence, 0, -1)
    board.set_bulk_fault(0x81, emulation.Fault.shortTransfer, 2, 1)
    board.clear_faults()


def test_the_fpga_comes_with_its_i2c_chips_and_monitor_modules(emulation):
    board = emulation.plug_fx3_board(0x04B4, 0x5BC2, "PY-P", 0x7E)
    for address in (0x40, 0x41, 0x44):
        assert board.ina226_register(address, 0) == 0x4127  # the power-on configuration
        assert board.ina226_register(address, 0xFE) == 0x5449
    board.set_ina226_register(0x41, 2, 0x1234)
    assert board.ina226_register(0x41, 2) == 0x1234 and board.ina226_register(0x40, 2) == 0
    assert board.dac7678_register(0x48, 0x10) == 0
    for address in (0x4E, 0x4F):
        assert board.ads1119_register(address, 0) == 0
    board.set_ads1119_sample(0x4E, 7, 0xFFFF)
    assert board.i2c_packets_handled() == 0
    assert not board.await_i2c_packets(1, 0)
    assert board.monitor_route_values(3) == [] and board.monitor_packets_received(4) == 0

    for call, args in [(board.ina226_register, (0x48, 0)), (board.dac7678_register, (0x40, 0)),
                       (board.ads1119_register, (0x4E, 2)), (board.set_ads1119_sample, (0x4E, 8, 0)),
                       (board.set_ina226_register, (0x40, 2, 0x10000)), (board.ina226_register, (0x80, 0)),
                       (board.monitor_raw_words, (2,)), (board.await_i2c_packets, (1, -1)),
                       (board.restore_i2c_slave, (0x40,)), (board.restore_i2c_slave, (128,))]:
        with pytest.raises(ValueError):
            call(*args)

    # A chip removed and restored is the chip it was, its registers as they were.
    board.remove_i2c_slave(0x41)
    with pytest.raises(ValueError):
        board.ina226_register(0x41, 2)
    board.restore_i2c_slave(0x41)
    assert board.ina226_register(0x41, 2) == 0x1234
    with pytest.raises(ValueError, match="No chip was removed from I2C address 65"):
        board.restore_i2c_slave(0x41)


def test_a_board_without_an_emulated_chip_refuses_to_give_one(emulation):
    for board in (emulation.plug_fx3_board(0x04B4, 0x5BC2, "PY-NONE", 0x7E),
                  emulation.plug_opal_kelly_module(0x151F, 0x0001, "PY-OK")):
        with pytest.raises(ValueError, match="carries no emulated chip"):
            board.chip()
