"""Healthy kits under the calls of many threads and client processes while another kit of the same server hiccups once,
or twice in a row: the bound for a silent kit's backlog refuses none of the healthy kits' calls, and the kit that
hiccuped answers again."""
import time

import pytest

from mirel2_kits import kit_servers
from servers import calling_clients, wait_until

CLIENT_ID = 8
WRITE_FLASH = 0xB1  # the control request of a flash write (value 0 carries a chunk)
HEALTHY = ["(store.h1 if t % 2 else store.h2).get_daughter_board(0).set_vdd_io(1.8)",
           "type((store.h2 if t % 2 else store.h1).get_link_statistics()).__name__",
           "len(store.DeviceController.get_opened_devices())"]
# Each thread of one client its row.
EVERY_ROW = "(%s) if t %% 3 == 0 else (%s) if t %% 3 == 1 else (%s)" % tuple(HEALTHY)


@pytest.fixture
def kits_beside_a_hiccuping_one(build_dir):
    for start in kit_servers(build_dir, CLIENT_ID):
        server, kits = start("KIT-H1", "KIT-H2", "KIT-X")
        infos = {i.serial_number: i for i in kits.DeviceController.get_unopened_devices()}
        for serial, name in (("KIT-H1", "h1"), ("KIT-H2", "h2"), ("KIT-X", "x")):
            kits.DeviceController.open_device(infos[serial], name)
        yield server, kits


def hiccup(server, kit, times):
    """`times` flash writes of the kit in a row, each losing one request: whether each raised for it."""
    raised = []
    for _ in range(times):
        server.ask("silence_once", "KIT-X", WRITE_FLASH, 0, 0)
        try:
            kit.write_flash(bytes(8192), 3 * 65536)
            raised.append(False)
        except RuntimeError as error:
            assert "Program Flash failed 2" in str(error), str(error)
            raised.append(True)
    return raised


# One client of 200 threads, or 30 client processes of 4 threads, calling the two healthy kits and the device
# controller in loops (each client one row), and 10 threads calling the kit that hiccups: while it hiccups once, or
# twice in a row, three times, every call of the healthy kits returns.
@pytest.mark.runs_alone
@pytest.mark.parametrize("processes, threads", [(1, 200), (30, 4)])
@pytest.mark.parametrize("times", [1, 2])
def test_no_call_of_healthy_kits_is_refused_while_another_kit_hiccups(kits_beside_a_hiccuping_one, processes,
                                                                      threads, times):
    server, kits = kits_beside_a_hiccuping_one
    clients = []
    try:
        clients = calling_clients(server, [(20 + c, threads, HEALTHY[c % len(HEALTHY)] if processes > 1 else EVERY_ROW)
                                           for c in range(processes)] +
                                  [(60, 10, "store.x.get_daughter_board(0).set_vdd_io(1.8)")])
        for client in clients:
            client.start()
        assert wait_until(lambda: all(len(client.outcomes()) >= 5 for client in clients), 60)
        before = time.monotonic()
        for _ in range(3):
            assert hiccup(server, kits.x, times) == [True] * times
        after = time.monotonic()
        assert wait_until(lambda: all(client.reported_past(after) for client in clients), 60)
        healthy = [o for client in clients[:-1] for o in client.outcomes_after(before)]
        raised = [o for o in healthy if o[0] != "returned"]
        assert len(healthy) >= 100, "%d calls of the healthy kits ended while the other kit hiccuped" % len(healthy)
        assert not raised, "%d of %d calls of the healthy kits raised, as %r" % (len(raised), len(healthy),
                                                                               raised[0][2])
    finally:
        for client in clients:
            client.close()
    kits.x.get_daughter_board(0).set_vdd_io(1.8)
