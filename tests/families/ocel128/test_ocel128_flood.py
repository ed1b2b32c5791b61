"""The ocel128 test board under a flood of unthrottled sensor words: whatever the board cannot take
is dropped where a client reads it, so the words the sensor sent are the events counted plus the
drops, whether the sensor fills its packets or sends them in random sizes."""
import pytest

import ostrel
from flood import flood, link_module_drops, local_store, packing
from test_emulation import emulation  # noqa: F401 (the fixture)


@pytest.mark.parametrize("sizes", ["full", "random"])
def test_every_word_of_a_flood_is_counted_or_dropped_where_a_client_reads_it(emulation, sizes):  # noqa: F811
    usb = emulation.plug_fx3_board(0x04B4, 0x5BC2, "OCEL-FLOOD", 7)
    chip = usb.chip()
    words = [chip.dvs_word(i % 16, i % 3 == 0, i % 128, (5 * i) % 128, i) for i in range(1024)]
    with local_store(37, 38, "ocel128_flood") as store:
        (info,) = [i for i in store.DeviceController.get_unopened_devices()
                   if i.device_type_name == "Ocel128Testboard"]
        store.DeviceController.open_device(info, "board")
        board = store.board
        board.start_reader_writer()
        board.setup()  # the sensor sends once both resets are released
        module = board.get_io_module()
        link = board.get_reader_writer()
        counter = ostrel.EventCounterSink_ocel128_event_output_event()
        assert board.get_model_source_node().add_destination(counter.get_input_channel())

        packing(chip, sizes)
        account = flood(lambda: chip.play(words, 0, 0, False), chip.stop_output, chip.words_emitted,
                        counter.get_count, lambda: link_module_drops(module, link.statistics, counter))
        assert account.exact, account
        assert board.dropped_packets() == module.dropped_packets()
        store.DeviceController.close_device("board")
