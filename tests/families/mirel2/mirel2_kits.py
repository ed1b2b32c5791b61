"""The mirel2 kit server the kit tests run (mirel2_kit_server.py, emulated kits behind a device server)."""
import pathlib
import time

import pytest

from servers import CallingClient, Pending, ScriptServer, mirrored_servers
from test_emulation import emulation_built

SERVER_SCRIPT = pathlib.Path(__file__).resolve().with_name("mirel2_kit_server.py")
LISTING = "len(store.DeviceController.get_opened_devices())"  # a call of the device controller that touches no board
CHIP_SET_ID = 0xA0  # the control request that reads a kit's chip-set id
# The refusal of a call past what a silent board's element queues.
FULL = "calls waiting their turn already, the most one element queues once its board has stopped answering"


def kit_servers(build_dir, client_id, timeout=60):
    """The body of a kit-server fixture: yields start(*serials), which starts a kit server with emulated kits of
    those serial numbers and returns it with this process's mirror of it (ostrel.kits); afterwards the mirror and
    every server started are closed."""
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    yield from mirrored_servers(lambda *serials: ScriptServer(SERVER_SCRIPT, "kit server", serials, timeout=timeout),
                                "kits", client_id)


def listings_behind(server, calls, timeout):
    """Each call (a function and its arguments: an open on the device controller) started on a thread of its own, in
    order, then 100 listings of the opened devices from a client process behind them. Returns the listings' outcomes,
    the calls' (each ("returned", value) or ("raised", the start of its text), within `timeout` seconds each), the
    listing client (for its outcomes_after) and the moment the last call ended."""
    with CallingClient(server, 91, 100, LISTING, once=True) as listings:
        pending = [Pending(*call) for call in calls]
        listings.start()
        seen = listings.wait_for(100, timeout=120)
        ended = []
        for call in pending:
            try:
                ended.append(("returned", call.result(timeout=timeout)))
            except RuntimeError as error:
                ended.append(("raised", str(error)[:80]))
        answered = time.monotonic()
    return seen, ended, listings, answered


def listings_behind_open(server, kits, info, name):
    """An open of that kit with 100 listings queued behind it: (the open's outcome, the listings' outcomes, those
    refused for the backlog, how many listings ran before the open). An open that times out holds the controller
    for 2 s: a listing that ended a second before the open's answer reached this process ran before it."""
    seen, (outcome,), listings, ended = listings_behind(server, [(kits.DeviceController.open_device, info, name)],
                                                        timeout=60)
    before = len(seen) - len(listings.outcomes_after(ended - 1.0))
    return outcome, seen, [o for o in seen if FULL in str(o[2])], before
