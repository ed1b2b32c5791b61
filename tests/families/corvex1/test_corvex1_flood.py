"""The corvex1 board under a flood of unthrottled spike packets: the camera library hands each
packet over as it comes and the board's model passes it on at once, so the only place a spike can be
let go is a full input behind the model, which counts it: the spikes the board delivered are the
events counted plus those drops."""
import ostrel  # noqa: F401 (before the fixture module, which builds on it)
import ostrel_fixtures
from flood import FLOOD_WORDS, flood, local_store
from test_emulation import emulation  # noqa: F401 (the fixture)


def test_every_spike_of_a_flood_is_counted_or_dropped_where_a_client_reads_it(emulation):  # noqa: F811
    usb = emulation.plug_corvex1_board("CVX1-FLOOD")
    with local_store(49, 50, "corvex1_flood") as store:
        (info,) = [i for i in store.DeviceController.get_unopened_devices() if i.device_type_name == "Corvex1DevKit"]
        store.DeviceController.open_device(info, "board")
        model = store.board
        counter = ostrel_fixtures.EventCounterSink_corvex1_corvex1_event()
        assert model.get_source_node().add_destination(counter.get_input_channel())

        account = flood(lambda: usb.start_generator(0, 4096), usb.stop_generator, usb.events_delivered,
                        counter.get_count, lambda: {"counter input": counter.get_dropped_events()},
                        words=FLOOD_WORDS // 4)
        assert account.exact, account
        store.DeviceController.close_device("board")
