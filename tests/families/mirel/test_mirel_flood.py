"""The mirel dev kit under a flood of unthrottled chip words: whatever the kit cannot take is
dropped where a client reads it, so the words the chip sent are the events counted plus the drops,
whether the chip fills its packets or sends them in random sizes."""
import pytest

import ostrel
from flood import flood, link_module_drops, local_store, packing
from test_emulation import emulation  # noqa: F401 (the fixture)


@pytest.mark.parametrize("sizes", ["full", "random"])
def test_every_word_of_a_flood_is_counted_or_dropped_where_a_client_reads_it(emulation, sizes):  # noqa: F811
    usb = emulation.plug_fx3_board(0x04B4, 0x5BC1, "MIREL-FLOOD", 0)
    chip = usb.chip()
    words = [emulation.mirel_spike_word(i % 9, i % 1024, i % 64, (3 * i) % 64, i) for i in range(1024)]
    with local_store(41, 42, "mirel_flood", lambda node: node.open_dev_kit()) as store:
        kit = store.MirelDevKit
        module = kit.get_io_module()
        link = kit.get_reader_writer()
        counter = ostrel.EventCounterSink_mirel_event_output_event()
        assert kit.get_model_source_node().add_destination(counter.get_input_channel())

        packing(chip, sizes)
        account = flood(lambda: chip.play(words, 0, 0, False), chip.stop_output, chip.words_emitted,
                        counter.get_count, lambda: link_module_drops(module, link.statistics, counter))
        assert account.exact, account
        assert kit.dropped_packets() == module.dropped_packets(), "the monitor modules' inboxes were not in the way"
