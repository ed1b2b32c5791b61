"""The arbel dev kit under a flood of unthrottled chip words: whatever the kit cannot take is
dropped where a client reads it, so the words the chip sent are the events counted plus the drops,
whether the chip fills its packets or sends them in random sizes."""
import pytest

import ostrel
from flood import flood, link_module_drops, local_store, packing
from test_emulation import emulation  # noqa: F401 (the fixture)


@pytest.mark.parametrize("sizes", ["full", "random"])
def test_every_word_of_a_flood_is_counted_or_dropped_where_a_client_reads_it(emulation, sizes):  # noqa: F811
    usb = emulation.plug_fx3_board(0x04B4, 0x5BC2, "ARBEL-FLOOD", 5)
    chip = usb.chip()
    words = [chip.spike_word(i % 256, i) for i in range(1024)]
    with local_store(35, 36, "arbel_flood") as store:
        (info,) = [i for i in store.DeviceController.get_unopened_devices() if i.device_type_name == "ArbelDevKit"]
        store.DeviceController.open_device(info, "kit")
        kit = store.kit
        board = kit.get_daughter_board(0)
        board.get_model()  # powers the chip up and checks that it answers
        module = board.get_io_module()
        counter = ostrel.EventCounterSink_arbel_event_output_event()
        assert board.get_model_source_node().add_destination(counter.get_input_channel())

        def drops():
            lost = link_module_drops(module, kit.get_link_statistics, counter)
            lost["kept by a check"] = module.kept_events_dropped()
            return lost

        packing(chip, sizes)
        account = flood(lambda: chip.play(words, 0, 0, False), chip.stop_output, chip.words_emitted,
                        counter.get_count, drops)
        assert account.exact, account
        assert board.dropped_packets() == module.dropped_packets(), "the ADC's replies were not in the way"
        store.DeviceController.close_device("kit")
