"""Kits that really are silent (their chip-set id request is never answered) opened by the device controller, one
open after the other, while 100 callers list the opened devices in loops: the controller's time-outs are of the
kits it opens, and once one kit's second open times out with no answer since, the controller is a silent board's
element, whose backlog is cut to what it queues."""
import pytest

from mirel2_kits import CHIP_SET_ID, FULL, kit_servers, listings_behind

CLIENT_ID = 8


@pytest.fixture
def silent_kits(build_dir):
    for start in kit_servers(build_dir, CLIENT_ID):
        server, kits = start("KIT-A", "KIT-B")
        infos = {i.serial_number: i for i in kits.DeviceController.get_unopened_devices()}
        for serial in infos:
            server.ask("silence_request", serial, CHIP_SET_ID, -1)
        yield server, kits, infos


def opens_in_turn(server, kits, infos, order):
    """The opens of the kits of `order` queued on the controller one behind the other, then 100 listings of the
    opened devices behind them: (the kits in the order their opens ended, the opens' outcomes, the listings
    refused for the backlog)."""
    ended = []

    def opening(serial):
        try:
            return kits.DeviceController.open_device(infos[serial], "k")
        finally:
            ended.append(serial)

    seen, outcomes, _, _ = listings_behind(server, [(opening, serial) for serial in order], timeout=60)
    return ended, outcomes, sum(FULL in str(o[2]) for o in seen)


# The same silent kit opened again and again: its second open confirms the silence.
def test_a_silent_kit_opened_again_makes_the_controller_a_silent_boards_element(silent_kits):
    server, kits, infos = silent_kits
    _, opens, refused = opens_in_turn(server, kits, infos, ["KIT-A", "KIT-A"])
    assert all(o[0] == "raised" for o in opens), opens
    # Confirmed: the listings queued past 64 are refused (36 when all 100 are queued by then; listings that reach the
    # controller between two opens run before the next, and a loaded machine makes that count smaller). Unconfirmed,
    # none is.
    assert refused > 0, "%d of 100 listings refused behind two opens of one silent kit: %r" % (refused, opens)


# Two silent kits opened in turn (two programs that each retry the open of their own kit): every open times out and
# no kit ever answers. Each open's time-out is of another board than the one before, yet each kit's second is its
# board's again: the controller is confirmed silent and its backlog cut to what a silent board's element queues.
def test_two_silent_kits_opened_in_turn_make_the_controller_a_silent_boards_element(silent_kits):
    server, kits, infos = silent_kits
    order = ["KIT-A", "KIT-B", "KIT-A", "KIT-B"]
    ran, opens, refused = opens_in_turn(server, kits, infos, order)
    if ran != order and ran != order[::-1]:
        pytest.skip("the opens reached the controller in another order: %r" % ran)
    assert all(o[0] == "raised" for o in opens), opens
    assert refused > 0, "%d of 100 listings refused behind four opens of two silent kits in turn: %r" % (
        refused, opens)
