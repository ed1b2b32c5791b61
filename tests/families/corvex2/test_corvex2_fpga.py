"""The emulated corvex2 FPGA as a Python program reaches it: plugged as either board,
its handle comes from board.chip() with its records and its scripted output."""
import pytest

import ostrel

emulation = getattr(ostrel, "_emulation", None)
pytestmark = pytest.mark.skipif(emulation is None, reason="built without OSTREL_EMULATION")

DEV_BOARD, STACK = 0x012B, 0x0130


@pytest.mark.parametrize("product", [DEV_BOARD, STACK])
def test_both_boards_carry_the_corvex2_fpga_at_module_1(product):
    board = emulation.plug_opal_kelly_module(0x151F, product, "PY-CVX2")
    try:
        fpga = board.chip()
        assert type(fpga).__name__ == "Corvex2Fpga"
        assert fpga.module_id() == 1
        assert fpga.word_counts() == [0] * 9
        assert fpga.cam(0, 3, 255, 63) == -1
        assert fpga.filter_row(0, 63) == []
        assert fpga.resets() == [] and fpga.dac_codes() == []
        fpga.set_sadc_values(3, list(range(64)))
        with pytest.raises(ValueError):
            fpga.set_sadc_values(4, list(range(64)))
        with pytest.raises(ValueError):
            fpga.set_sadc_values(0, [1, 2])
        with pytest.raises(ValueError):
            fpga.cam(0, 4, 0, 0)
        with pytest.raises(ValueError):
            fpga.send_hostile("loud")
    finally:
        board.unplug()
