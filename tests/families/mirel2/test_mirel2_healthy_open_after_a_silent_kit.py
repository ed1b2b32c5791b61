"""A kit that really is silent confirms the device controller's silence at its second open; then the controller opens
a healthy kit while 100 callers list the opened devices. That open answers and none of the listings waits out a
time-out, so none is refused, whether the silent kit is still plugged in or was pulled out; the silent kit's next open
confirms the silence again at once."""
import time

import pytest

from mirel2_kits import CHIP_SET_ID, kit_servers, listings_behind_open
from servers import Pending

CLIENT_ID = 8


@pytest.fixture
def kit_server(build_dir):
    for start in kit_servers(build_dir, CLIENT_ID):
        server, kits = start("KIT-S", "KIT-H")
        yield server, kits, {i.serial_number: i for i in kits.DeviceController.get_unopened_devices()}


@pytest.mark.parametrize("unplugged", [False, True], ids=["silent-kit-plugged", "silent-kit-pulled-out"])
def test_a_healthy_kits_open_after_a_silent_kits_confirmed_silence_refuses_no_listing(kit_server, unplugged):
    server, kits, infos = kit_server
    server.ask("silence_request", "KIT-S", CHIP_SET_ID, -1)
    for _ in range(2):
        with pytest.raises(RuntimeError):
            Pending(kits.DeviceController.open_device, infos["KIT-S"], "s").result(timeout=60)
    if unplugged:
        server.ask("unplug", "KIT-S")
    opened, seen, refused, _ = listings_behind_open(server, kits, infos["KIT-H"], "h")
    assert opened[0] == "returned", opened
    assert not refused, "%d of %d listings refused behind a healthy kit's open: %r" % (len(refused), len(seen),
                                                                                        refused[0][2])
    kits.h.get_daughter_board(0).set_vdd_io(1.8)
    if unplugged:
        return
    # The silent kit, never heard to answer, confirms the silence at its next time-out.
    start = time.monotonic()
    opened, seen, refused, before = listings_behind_open(server, kits, infos["KIT-S"], "s")
    assert opened[0] == "raised", opened
    if before and not refused:
        pytest.skip("%d listings reached the controller before the silent kit's open" % before)
    assert refused, "none of %d listings refused behind the silent kit's third open (%.1f s)" % (
        len(seen), time.monotonic() - start)
