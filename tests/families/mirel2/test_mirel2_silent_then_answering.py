"""A healthy kit whose callers never stop (20 client processes calling in loops, as a lab's programs do)
stays silent for a while (unplugged at the hub, say), then answers again, and later meets cable or hub
hiccups (a flash write that loses one request). While it is silent, the calls queued behind it are
bounded and refused saying that its board stopped answering; once it answers again, the callers' next
calls are answered as before the silence, and a later hiccup refuses none of them."""
import collections
import contextlib
import pathlib
import time

import pytest

import ostrel
from servers import ScriptServer, calling_clients, mirror, wait_until
from test_emulation import emulation_built

SERVER_SCRIPT = pathlib.Path(__file__).with_name("mirel2_kit_server.py")
CLIENT_ID = 8
WRITE_FLASH = 0xB1  # the control request of a flash write (value 0 carries a chunk)
NOT_SENT = "did not reach the board"
ROWS = ["store.kit.get_daughter_board(0).set_vdd_io(1.8)",
        "store.kit.get_daughter_board(0).get_io_module().write_config(1, 31)",
        "type(store.kit.get_link_statistics()).__name__"]
# The kit's calls take milliseconds once it answers: the 64 calls it queues at most while silent are
# through well within this, and a call in hand then meets no time-out (2 s) of its board.
ANSWERED_AGAIN_WITHIN = 6


@contextlib.contextmanager
def looping_kit(build_dir):
    """A kit server with one kit opened as "kit", 20 client processes of 10 threads each calling ROWS in loops:
    yields (server, kit, since, mark, clients, full): mark() the moment now, since(moment) the clients' outcomes
    read so far of the calls that ended after it (what a client prints while its calls are refused by the
    thousand reaches the test late), full the refusal of a call past what the silent kit queues."""
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    server = ScriptServer(SERVER_SCRIPT, "kit server", ["KIT-S"], timeout=60)
    clients = []
    try:
        kits = mirror(server.pub, server.pull, CLIENT_ID, "kits")
        (info,) = kits.DeviceController.get_unopened_devices()
        kits.DeviceController.open_device(info, "kit")
        kit = kits.kit
        full = "Call refused: \"kit\" (object %d of node 1) has 64 calls waiting their turn already, the most one " \
               "element queues once its board has stopped answering" % kit.get_store_reference().obj_id
        clients = calling_clients(server, [(60 + c, 10, ROWS[c % len(ROWS)]) for c in range(20)])
        for client in clients:
            client.start()
        assert wait_until(lambda: all(len(client.outcomes()) >= 5 for client in clients), 60)

        def since(moment):
            return [o for client in clients for o in client.outcomes_after(moment)]

        yield server, kit, since, time.monotonic, clients, full
    finally:
        for client in clients:
            client.close()
        if hasattr(ostrel, "kits"):
            ostrel.close_remote_node("kits")
        server.close()


def silence(server, since, mark, full):
    """The kit silent until it has stayed silent (calls past the bound refused, queued ones timed out), then
    answering again: the moment it answers again."""
    before = mark()
    server.ask("silence", "KIT-S")
    assert wait_until(lambda: sum(o[2] == full for o in since(before)) >= 100, 60)
    assert wait_until(lambda: sum(NOT_SENT in str(o[2]) for o in since(before)) >= 3, 60)
    server.ask("answer_again", "KIT-S")
    return mark()


def answered_again(since, again, within):
    return wait_until(lambda: sum(o[0] == "returned" and o[2] != "LinkStatistics" for o in since(again)) >= 100,
                      within)


def hiccups(server, kit, since, mark, clients):
    """Three flash writes that each lose one request: what went wrong, as texts (the clients' calls that ended
    meanwhile all read)."""
    wrong = []
    before = mark()
    for _ in range(3):
        server.ask("silence_once", "KIT-S", WRITE_FLASH, 0, 0)
        try:
            kit.write_flash(bytes(8192), 3 * 65536)
        except RuntimeError as error:
            if "Program Flash failed 2" not in str(error):
                wrong.append("a flash write behind a hiccup raised %r" % str(error))
    after = mark()
    assert wait_until(lambda: all(client.reported_past(after) for client in clients), 60)
    raised = [o for o in since(before) if o[0] != "returned"]
    if raised:
        wrong.append("%d calls behind hiccups raised, as %r" % (len(raised), raised[0][2]))
    return wrong


@pytest.mark.runs_alone
def test_hiccups_after_a_silence_that_ended_refuse_none_of_a_kits_looping_callers(build_dir):
    with looping_kit(build_dir) as (server, kit, since, mark, clients, full):
        assert hiccups(server, kit, since, mark, clients) == []
        wrong = []
        for round_ in range(2):
            again = silence(server, since, mark, full)
            assert answered_again(since, again, 60), "the kit's callers were not answered again within 60 s"
            wrong += ["round %d: %s" % (round_, text) for text in hiccups(server, kit, since, mark, clients)]
        assert not wrong, "\n".join(wrong)


@pytest.mark.runs_alone
def test_a_kit_that_answers_again_after_a_silence_answers_its_looping_callers_at_once(build_dir):
    with looping_kit(build_dir) as (server, kit, since, mark, clients, full):
        wrong = []
        for round_ in range(3):
            again = silence(server, since, mark, full)
            if not answered_again(since, again, ANSWERED_AGAIN_WITHIN):
                seen = collections.Counter((o[0], str(o[2])[:70]) for o in since(again))
                wrong.append("round %d: %g s after the kit answered again: %s" % (round_, ANSWERED_AGAIN_WITHIN,
                                                                                  seen.most_common(3)))
                assert answered_again(since, again, 60), "the kit's callers were not answered again within 60 s"
        assert not wrong, "\n".join(wrong)
