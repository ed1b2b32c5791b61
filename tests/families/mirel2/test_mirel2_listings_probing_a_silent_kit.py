"""Listings of the unopened devices probe every kit plugged in; one kit silent, another healthy. Each listing waits out
the silent kit's time-out and raises for it, so 100 of them queued on the device controller are minutes of backlog:
the silent kit's second time-out confirms the controller's silence, and the listings past what a silent board's
element queues are refused at once, wherever the healthy kit sits on the bus."""
import pytest

from mirel2_kits import CHIP_SET_ID, FULL, kit_servers
from servers import CallingClient, wait_until

CLIENT_ID = 8


@pytest.fixture
def kit_server(build_dir):
    yield from kit_servers(build_dir, CLIENT_ID)


# The first kit plugged in sits at the lower address, and is probed first.
@pytest.mark.parametrize("plugged", [["KIT-S", "KIT-H"], ["KIT-H", "KIT-S"]],
                         ids=["silent-kit-probed-first", "healthy-kit-probed-first"])
def test_listings_behind_a_silent_kits_probes_are_cut_to_what_a_silent_boards_element_queues(kit_server, plugged):
    server, _ = kit_server(*plugged)
    server.ask("silence_request", "KIT-S", CHIP_SET_ID, -1)
    with CallingClient(server, 90, 100, "len(store.DeviceController.get_unopened_devices())", once=True) as listings:
        listings.start()
        # Confirmed at the second listing's probe, 4 s in: the 36 past 64 are refused then, while the 64 still wait
        # (2 s each); unconfirmed, none is refused before its turn.
        refused = wait_until(lambda: any(FULL in str(o[2]) for o in listings.outcomes()), 30)
        seen = listings.outcomes()
    assert refused, "none of 100 listings refused within 30 s (%d ended, each raising: %r)" % (
        len(seen), str(seen[0][2])[:70] if seen else None)
