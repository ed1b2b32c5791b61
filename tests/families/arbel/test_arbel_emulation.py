"""The emulated arbel chip through the private submodule: the handle a plugged dev kit
gives, its state before a host speaks, its spike word and its refusals."""
import pytest

from test_emulation import emulation  # noqa: F401 (the fixture)


def test_a_dev_kit_gives_the_handle_of_its_arbel_chip(emulation):  # noqa: F811
    kit = emulation.plug_fx3_board(0x04B4, 0x5BC2, "PY-ARBEL", 5)  # an arbel dev kit
    chip = kit.chip()
    assert type(chip) is emulation.ArbelChip and isinstance(chip, emulation.Chip)
    assert chip.module_id() == 2
    assert (chip.input_spikes(), chip.raw_spi_bytes(), chip.spi_requests(), chip.processing_steps()) == ([], [], 0, 0)
    assert (chip.reset_asserted(), chip.powered(), chip.operation_mode(), chip.timestamp()) == (False, False, 0, 0)
    assert chip.chip_register(0) == 0x10000, "register 0 reads as version 1.0"
    assert chip.readout_slots() == [0, 0, 0] * 5
    assert not chip.await_spi_requests(1, 0) and not chip.await_input_spikes(1, 0)

    chip.set_memory_word(0x85D8, 0xFFFE)
    assert (chip.memory_word(0x85D8), chip.memory_word(0x23FFF)) == (0xFFFE, 0)
    chip.set_version_word(0x10001)
    assert chip.chip_register(0) == 0x10001

    word = chip.spike_word(255, 2**32 - 1)
    assert word == (2**32 - 1) << 32 | 255
    assert chip.spike_word(3, 7) == 7 << 32 | 3
    for call in (lambda: chip.spike_word(256, 0), lambda: chip.spike_word(-1, 0), lambda: chip.chip_register(256),
                 lambda: chip.memory_word(255), lambda: chip.memory_word(0x24000), lambda: chip.drop_next_replies(-1),
                 lambda: chip.set_truncated_replies(256), lambda: chip.play([word], -1.0, 1, False),
                 lambda: chip.await_spi_requests(1, -1)):
        with pytest.raises(ValueError):
            call()
