"""Ten kits opened one after the other while nothing answers in between: a kit that times out again confirms the controller's silence however many other kits timed out since
its first time-out, and kits that each hiccup once confirm nothing, however many."""
import time

import pytest

from mirel2_kits import CHIP_SET_ID, kit_servers, listings_behind_open
from servers import Pending

# Its tests take a minute or more, mostly waiting: under pytest-xdist the file starts before the others.
pytestmark = pytest.mark.long

CLIENT_ID = 8
SERIALS = ["KIT-%s" % letter for letter in "ABCDEFGHIJ"]


@pytest.fixture
def kit_server(build_dir):
    for start in kit_servers(build_dir, CLIENT_ID):
        server, kits = start(*SERIALS)
        yield server, kits, {i.serial_number: i for i in kits.DeviceController.get_unopened_devices()}


def open_raises(kits, info):
    """The seconds an open that times out took."""
    start = time.monotonic()
    with pytest.raises(RuntimeError):
        Pending(kits.DeviceController.open_device, info, "k").result(timeout=60)
    return time.monotonic() - start


def open_behind_listings(server, kits, info):
    """An open of that kit, 100 listings of the opened devices queued behind it: (the open's outcome, the listings
    refused for the backlog). Skips when listings reached the controller before the open (they run first, and a
    quick call forgets the time-outs heard before it)."""
    outcome, _, refused, before = listings_behind_open(server, kits, info, "k")
    if before:
        pytest.skip("%d listings reached the controller before the open" % before)
    return outcome, len(refused)


# Silent kits opened in turn, then the first again: every open times out and no kit ever answers. The first kit's
# second time-out, with no answer heard since its first, confirms the controller's silence, as with two kits in turn:
# the listings queued past 64 are refused.
@pytest.mark.parametrize("count", [8, 9])
def test_the_first_of_silent_kits_opened_in_turn_confirms_the_silence_at_its_second_open(kit_server, count):
    server, kits, infos = kit_server
    for serial in SERIALS:
        server.ask("silence_request", serial, CHIP_SET_ID, -1)
    took = [open_raises(kits, infos[serial]) for serial in SERIALS[:count]]
    opened, refused = open_behind_listings(server, kits, infos[SERIALS[0]])
    assert opened[0] == "raised", opened
    assert refused > 0, "0 of 100 listings refused behind the second open of %s, after %d silent kits' opens " \
                        "(%s s each)" % (SERIALS[0], count, ", ".join("%.1f" % t for t in took))


# Ten kits that each hiccup once at their open (one request unanswered; every other answered), opened in turn and then
# each again: no kit times out twice without an answer between, so none of the listings behind the last open is
# refused, and every kit opens at its second try.
def test_ten_kits_that_each_hiccup_once_confirm_nothing(kit_server):
    server, kits, infos = kit_server
    for serial in SERIALS:
        server.ask("silence_once", serial, CHIP_SET_ID, -1, 0)
    for serial in SERIALS[:-1]:
        open_raises(kits, infos[serial])
    opened, refused = open_behind_listings(server, kits, infos[SERIALS[-1]])
    assert opened[0] == "raised", opened
    assert refused == 0, "%d of 100 listings refused behind ten kits' single hiccups" % refused
    for number, serial in enumerate(SERIALS):
        kits.DeviceController.open_device(infos[serial], "k%d" % number)
        getattr(kits, "k%d" % number).get_daughter_board(0).set_vdd_io(1.8)
