"""The emulated mirel2 chip through the private submodule, and mirel2's counters served
by a device server's node."""
import pytest

import ostrel
from test_emulation import emulation  # noqa: F401 (the fixture)


def test_a_board_gives_the_handle_of_its_chip_of_the_familys_class(emulation):  # noqa: F811
    kit = emulation.plug_fx3_board(0x04B4, 0x5BC2, "PY-KIT", 4)  # a mirel2 dev kit
    chip = kit.chip()
    assert type(chip) is emulation.Mirel2Chip and isinstance(chip, emulation.Chip)
    assert not any(name.startswith("mirel2") for name in dir(kit))  # the board keeps what every board has
    assert chip.module_id() == 2
    assert (chip.input_events(), chip.input_event_count(), chip.words_emitted()) == ([], 0, 0)
    assert not chip.await_input_events(1, 0) and not chip.await_packets(1, 0)
    word = chip.spike_word(8, 1023, 63, 63, 7)
    assert word == emulation.mirel2_spike_word(8, 1023, 63, 63, 7) == 7 << 32 | 8 << 22 | 1023 << 12 | 63 << 6 | 63
    for call in (lambda: chip.spike_word(9, 0, 0, 0, 0), lambda: chip.spike_word(0, 1024, 0, 0, 0),
                 lambda: emulation.mirel2_spike_word(0, 0, 64, 0, 0), lambda: chip.play([word], -1.0, 1, False),
                 lambda: chip.play([word], float("nan"), 1, False), lambda: chip.await_input_events(1, -1)):
        with pytest.raises(ValueError):
            call()


def test_a_node_serves_the_counters_the_mirel2_lists_file_as_served():
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 15)
    try:
        served = {"input": ostrel.EventCounterSink_mirel2_event_input_event(),
                  "output": ostrel.EventCounterSink_mirel2_event_output_event()}
        refs = {node.serve(name, value).obj_id for name, value in served.items()}
        assert len(refs) == len(served)
        doc = ostrel.OstrelNode.serve.__doc__
        assert all(name in doc for name in ("EventCounterSink_mirel2_event_input_event",
                                            "EventCounterSink_mirel2_event_output_event"))
    finally:
        del node
