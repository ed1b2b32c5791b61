"""Hiccups of boards that answer, met by calls one after the other on one element: each board's one unanswered
request is contradicted by its next answer, so none of the calls queued behind them is refused."""
import pytest

import ostrel
from mirel2_kits import CHIP_SET_ID, kit_servers, listings_behind

CLIENT_ID = 8


@pytest.fixture
def kit_server(build_dir):
    yield from kit_servers(build_dir, CLIENT_ID)


# Two kits plugged in through one hub that hiccups once for each (one request of each open unanswered), opened one
# after the other (two programs, or one that opens its kits in turn), while 100 callers list the opened devices
# (the device controller's calls touch no board). Each kit answers every request after its lost one: the second
# open's time-out is another board's than the first's, so the controller is not taken as a silent board's element,
# and none of the listings is refused.
def test_listings_behind_two_opens_that_each_meet_one_unanswered_request_are_all_answered(kit_server):
    server, kits = kit_server("KIT-O1", "KIT-O2")
    infos = {i.serial_number: i for i in kits.DeviceController.get_unopened_devices()}
    for serial in ("KIT-O1", "KIT-O2"):
        server.ask("silence_once", serial, CHIP_SET_ID, -1, 0)
    opening = kits.DeviceController.open_device
    outcomes, opens, _, _ = listings_behind(server, [(opening, infos["KIT-O1"], "k1"), (opening, infos["KIT-O2"], "k2")],
                                            timeout=30)
    failed = [o for o in outcomes if o[0] != "returned"]
    assert not failed, "%d of 100 listings raised (the opens: %r): %r" % (len(failed), opens, failed[:1])
    # Both kits answer: each opens now.
    for serial, name in (("KIT-O1", "k1"), ("KIT-O2", "k2")):
        if not hasattr(kits, name):
            kits.DeviceController.open_device(infos[serial], name)
        getattr(kits, name).get_daughter_board(0).set_vdd_io(1.8)


# The same two hiccups with the first kit unplugged between them and the second plugged in where it sat (a kit
# swapped on a hub's port; the bus gives the freed address again): the second open's time-out is still another
# board's, so none of the listings behind it is refused.
def test_listings_behind_a_hiccup_of_a_kit_plugged_in_where_one_that_hiccuped_sat_are_all_answered(kit_server):
    server, kits = kit_server("KIT-O1", "KIT-O2")
    infos = {i.serial_number: i for i in kits.DeviceController.get_unopened_devices()}
    first = infos["KIT-O1"]
    server.ask("silence_once", "KIT-O1", CHIP_SET_ID, -1, 0)
    with pytest.raises(RuntimeError):
        kits.DeviceController.open_device(first, "k1")
    server.ask("unplug", "KIT-O1")
    assert server.ask("plug", "KIT-O3") == first.usb_device_address
    server.ask("silence_once", "KIT-O3", CHIP_SET_ID, -1, 0)
    # As a listing would give it, without the listing's probe of the board (an answer of it).
    swapped = ostrel.device.DeviceInfo(first)
    swapped.serial_number = "KIT-O3"
    outcomes, (opened,), _, _ = listings_behind(server, [(kits.DeviceController.open_device, swapped, "k3")], timeout=30)
    failed = [o for o in outcomes if o[0] != "returned"]
    assert not failed, "%d of 100 listings raised (the open: %r): %r" % (len(failed), opened, failed[:1])
    kits.DeviceController.open_device(swapped, "k3")
    kits.k3.get_daughter_board(0).set_vdd_io(1.8)
