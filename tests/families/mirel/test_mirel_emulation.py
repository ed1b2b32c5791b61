"""The emulated chip of 0x5BC1 boards (the mirel design's) through the private submodule: every
such board carries it at module 2, and its handle gives the words of each input group and the
chip's state, refusing places the chip does not have."""
import pytest

from test_emulation import emulation  # noqa: F401 (the fixture)


def test_a_0x5bc1_board_carries_the_chip_of_the_mirel_design(emulation):  # noqa: F811
    kit = emulation.plug_fx3_board(0x04B4, 0x5BC1, "PY-MIREL", 0)
    chip = kit.chip()
    assert type(chip) is emulation.MirelDesignChip and isinstance(chip, emulation.Chip)
    assert chip.module_id() == 2
    assert [chip.group_words(g) for g in range(1, 8)] == [[]] * 7
    assert chip.group_word_count(6) == 0 and not chip.await_group_words(1, 1, 0)
    assert (chip.chip_register(12, 14), chip.memory(4, 8191), chip.reads_answered()) == (-1, -1, 0)
    assert (chip.neuron(8, 0), chip.weight(0, 2 ** 21 - 1), chip.bias(3, 1023)) == ([], [], [])
    assert (chip.pixel_killed(127, 0), chip.killed_pixels()) == (False, 0)
    for call in (lambda: chip.group_words(0), lambda: chip.group_words(8), lambda: chip.chip_register(16, 0),
                 lambda: chip.chip_register(0, 64), lambda: chip.memory(0, 8192), lambda: chip.neuron(9, 0),
                 lambda: chip.weight(0, 2 ** 21), lambda: chip.pixel_killed(128, 0),
                 lambda: chip.await_group_words(9, 1, 0)):
        with pytest.raises(ValueError):
            call()
