"""A device server with emulated mirel2 kits, some of them silent, under the calls of several
client processes: a healthy kit's waiting calls keep their time however many silent kits hold
waiting calls, a flood of large calls to a silent kit costs the server a bounded amount of
memory, which it gives back, a client restarted under the node id of one that was killed
while its calls waited gets only its own answers, and hundreds of callers of a healthy kit at
once are all answered."""
import pathlib
import statistics
import time

import pytest

import ostrel
from mirel2_kits import CHIP_SET_ID
from servers import CallingClient, Pending, ScriptServer, calling_clients, mirror, resident_kib, wait_until
from test_emulation import emulation_built

# Its tests take a minute or more, mostly waiting: under pytest-xdist the file starts before the others.
pytestmark = pytest.mark.long

SERVER_SCRIPT = pathlib.Path(__file__).with_name("mirel2_kit_server.py")
CLIENT_ID = 8
NOT_SENT = "did not reach the board"


@pytest.fixture
def busy_server(build_dir):
    """start(serials) -> (server, this process's mirror of it, opened(serial, name)), all closed afterwards."""
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    started = []

    def start(serials):
        started.append(ScriptServer(SERVER_SCRIPT, "kit server", serials, timeout=60))
        server = started[-1]
        kits = mirror(server.pub, server.pull, CLIENT_ID, "kits")
        listed = {i.serial_number: i for i in kits.DeviceController.get_unopened_devices()
                  if i.device_type_name == "Mirel2DevKit"}

        def opened(serial, name):
            kits.DeviceController.open_device(listed[serial], name)
            return getattr(kits, name)

        return server, kits, opened

    yield start
    if hasattr(ostrel, "kits"):
        ostrel.close_remote_node("kits")
    for server in started:
        server.close()


def timed_calls(call, count):
    """The times of `count` calls of call() in turn, each run so that one that never ends fails the test."""
    times = []
    for _ in range(count):
        start = time.monotonic()
        Pending(call).result(timeout=30)
        times.append(time.monotonic() - start)
    return times


# Silent kits, and the calling threads of each of the three other clients: a few kits, and more
# kits held at once than a node once had threads for, each with calls queued behind the one in hand.
@pytest.mark.parametrize("silent, threads", [(4, 1), (34, 34)])
def test_a_healthy_kits_waiting_calls_keep_their_time_beside_silent_kits(busy_server, silent, threads):
    server, kits, opened = busy_server(["KIT-H"] + ["KIT-S%d" % k for k in range(1, silent + 1)])
    healthy = opened("KIT-H", "h").get_daughter_board(0)
    for k in range(1, silent + 1):
        opened("KIT-S%d" % k, "s%d" % k)
    usual = timed_calls(lambda: healthy.set_vdd_io(1.8), 30)

    for k in range(1, silent + 1):
        server.ask("silence", "KIT-S%d" % k)
    # Each client's threads go round the silent kits, each call waiting until it raises.
    expression = "getattr(store, 's%%d' %% (1 + (3 * i + 7 * t + %d) %% %d))" \
                 ".get_daughter_board(0).get_io_module().write_config(1, 31)"
    clients = calling_clients(server, [(20 + c, threads, expression % (c, silent)) for c in range(3)])
    try:
        for client in clients:
            client.start()
        # Under way: every client has seen calls end; then probe until each has seen two more end.
        ended = [len(client.wait_for(threads)) for client in clients]
        times = []
        while any(len(client.outcomes()) < seen + 2 * threads for client, seen in zip(clients, ended)):
            times += timed_calls(lambda: healthy.set_vdd_io(1.8), 5)
        for client in clients:
            for word, _, text in client.outcomes():
                assert word == "raised" and NOT_SENT in text, (word, text)
    finally:
        for client in clients:
            client.close()
        for k in range(1, silent + 1):
            server.ask("answer_again", "KIT-S%d" % k)

    # A call that waited behind a silent kit's would take about a link time-out (2 s) or more.
    text = "usual median %.4f s; beside %d silent kits median %.4f s, slowest %.4f s of %d" % (
        statistics.median(usual), silent, statistics.median(times), max(times), len(times))
    print(text)
    assert max(times) < 1.0, text
    assert statistics.median(times) < 10 * statistics.median(usual) + 0.02, text
    # The silent kits answer again.
    kits.s1.get_daughter_board(0).get_io_module().write_config(1, 31)


REFUSED_BYTES = "Call refused: with it the calls waiting their turn on \"kit\" (object %d of node 1) would hold " \
                "more than 64 MiB, the most one element queues"


@pytest.mark.runs_alone
def test_a_flood_of_large_calls_to_a_silent_kit_costs_the_server_a_bounded_memory_which_it_gives_back(busy_server):
    server, kits, opened = busy_server(["KIT-F"])
    kit = opened("KIT-F", "kit")
    # Its endpoint is written by hand only while its link is stopped; silent, each write waits out its time-out.
    kit.stop_reader_writer()
    server.ask("silence", "KIT-F")
    pid = server.proc.pid
    baseline = resident_kib(pid)
    calls = 150
    with CallingClient(server, 30, calls, "store.kit.write_tolvane_endpoint(bytes(4 << 20))", once=True) as flood:
        flood.start()
        # One call in hand and 15 queued (15 of 4 MiB and their trailers fit 64 MiB, 16 do not):
        # every other is refused at once, before the write in hand has waited out its time-out.
        outcomes = flood.wait_for(calls - 16)
        refused = [(seconds, text) for word, seconds, text in outcomes if word == "raised" and "refused" in text]
        assert len(refused) >= calls - 17, outcomes[:3]
        expected = REFUSED_BYTES % kit.get_store_reference().obj_id
        assert all(text == expected for _, text in refused), refused[:3]
        written = [seconds for word, seconds, text in outcomes if "refused" not in str(text)]
        # Refused as they come, not behind the write in hand: most before it has waited out its time-out (the last
        # of 600 MiB may still be on its way on a loaded machine).
        times = sorted(seconds for seconds, _ in refused)
        assert times[len(times) // 2] < min(written + [10.0]), (refused, written)
        peak = resident_kib(pid, "VmHWM")
        # Unbounded, the 600 MiB sent stayed in the server, queued.
        assert peak - baseline < 200 << 10, "the server grew by %d MiB" % ((peak - baseline) >> 10)
    # The client gone, its queued calls are let go unrun and the server gives their memory back.
    assert wait_until(lambda: resident_kib(pid) - baseline < 48 << 10, 30), \
        "the server still holds %d MiB more than before" % ((resident_kib(pid) - baseline) >> 10)
    server.ask("answer_again", "KIT-F")
    kit.start_reader_writer()
    kit.get_daughter_board(0).set_vdd_io(1.8)


NODE_FULL = "Call refused: with it the calls waiting their turn on node 1 would hold more than 256 MiB, the most a " \
            "node queues"


# Five silent kits' backlog at the server's total, from 320 threads of one client, and a healthy kit's 1 MiB calls
# from 4 threads of another meanwhile: an element whose board answers keeps room of its own whatever the silent ones
# queue, so none of its calls is refused; the server's memory stays bounded, and is given back once the flood ends.
def test_a_healthy_kits_large_calls_go_on_while_silent_kits_fill_the_servers_total(busy_server):
    silent = ["KIT-S%d" % k for k in range(1, 6)]
    server, kits, opened = busy_server(["KIT-H"] + silent)
    # The endpoints are written by hand only while the links are stopped; silent, each write waits out its time-out.
    opened("KIT-H", "h").stop_reader_writer()
    for k, serial in enumerate(silent, 1):
        opened(serial, "s%d" % k).stop_reader_writer()
        server.ask("silence", serial)
    pid = server.proc.pid
    baseline = resident_kib(pid)
    flood = "getattr(store, 's%d' % (1 + t % 5)).write_tolvane_endpoint(bytes(1 << 20))"
    healthy = "store.h.write_tolvane_endpoint(bytes(1 << 20))"
    with CallingClient(server, 80, 320, flood) as flooding, CallingClient(server, 81, 4, healthy) as calling:
        flooding.start()

        def full():
            return sum(text == NODE_FULL for _, _, text in flooding.outcomes())

        assert wait_until(lambda: full() > 0, 60), flooding.outcomes()[:3]
        before = full()
        calling.start()
        outcomes = calling.wait_for(200, timeout=120)
        # The silent kits' calls were still refused for the total meanwhile.
        assert full() > before
        peak = resident_kib(pid, "VmHWM") - baseline
    failed = [o for o in outcomes if o[0] != "returned"]
    assert not failed, "%d of %d calls raised: %r" % (len(failed), len(outcomes), failed[:3])
    print("the server grew by %d MiB at most" % (peak >> 10))
    assert peak < 400 << 10, "the server grew by %d MiB" % (peak >> 10)
    assert wait_until(lambda: resident_kib(pid) - baseline < 64 << 10, 30), \
        "the server still holds %d MiB more than before" % ((resident_kib(pid) - baseline) >> 10)
    for serial in silent:
        server.ask("answer_again", serial)


def test_a_client_restarted_under_the_id_of_one_killed_while_its_calls_waited_gets_only_its_own_answers(busy_server):
    server, kits, opened = busy_server(["KIT-R"])
    opened("KIT-R", "s1")
    server.ask("silence", "KIT-R")
    with CallingClient(server, 40, 6, "store.s1.get_daughter_board(0).get_io_module().write_config(1, 31)",
                       once=True) as killed:
        killed.start()
        # Once the first has ended, the other five have long been at the server: one in hand, four queued.
        (first,) = killed.wait_for(1)
        assert first[0] == "raised" and NOT_SENT in first[2], first
    with CallingClient(server, 40, 6, "type(store.s1.get_link_statistics()).__name__", once=True) as restarted:
        restarted.start()
        outcomes = restarted.wait_for(6)
    assert outcomes == [("returned", seconds, "LinkStatistics") for _, seconds, _ in outcomes], outcomes
    server.ask("answer_again", "KIT-R")


def test_a_call_past_what_a_silent_kit_queues_is_refused_at_once_and_a_killed_clients_calls_are_let_go(busy_server):
    server, kits, opened = busy_server(["KIT-Q"])
    kit = opened("KIT-Q", "kit")
    server.ask("silence", "KIT-Q")
    full = "Call refused: \"kit\" (object %d of node 1) has 64 calls waiting their turn already, the most one " \
           "element queues once its board has stopped answering" % kit.get_store_reference().obj_id
    write = "store.kit.get_daughter_board(0).get_io_module().write_config(1, 31)"
    # One call in hand and 65 queued behind it, taken while the kit was not yet known to be silent: once the next call
    # has heard its time-out too, the kit stays silent, and 64 wait.
    with CallingClient(server, 50, 66, write, once=True) as writes, \
            CallingClient(server, 51, 2, write, once=True) as more:
        writes.start()
        ended = writes.wait_for(2)[:2]
        assert all(o[0] == "raised" and (NOT_SENT in o[2] or o[2] == full) for o in ended), ended
        # Two more: one of them at least is refused at once.
        more.start()
        (refused, *_) = more.wait_for(1)
        assert refused[0] == "raised" and refused[2] == full, refused
        assert refused[1] < 2.0, "refused after %.3f s" % refused[1]
    # Killed: its 64 queued calls are let go unrun, so a call to the kit now waits for the one in hand alone
    # (refused while the server has not seen the client go).
    answers = []

    def read():
        try:
            answers.append(kit.get_link_statistics())
        except RuntimeError as error:
            assert str(error) == full
        return bool(answers)

    reading = Pending(wait_until, read, 60)
    assert reading.result(timeout=20), "the killed client's calls still wait their turn"
    server.ask("answer_again", "KIT-Q")


# Calls of two clients, writes and quick reads mixed, that came while a silent kit's board still seemed to answer:
# once it has stayed silent through a second call, at most 64 of them wait their turn behind the call in hand, and
# the others are refused then, instead of each waiting out a time-out of its own (or a read behind them all). Each
# write that runs waits out its 2 s: without the cut, far fewer than 135 would end within the minute.
@pytest.mark.runs_alone
def test_calls_queued_before_a_kits_silence_was_heard_are_cut_to_the_count_once_it_is(busy_server):
    server, kits, opened = busy_server(["KIT-B"])
    kit = opened("KIT-B", "kit")
    full = "Call refused: \"kit\" (object %d of node 1) has 64 calls waiting their turn already, the most one " \
           "element queues once its board has stopped answering" % kit.get_store_reference().obj_id
    server.ask("silence", "KIT-B")
    write = "store.kit.get_daughter_board(0).get_io_module().write_config(1, 31)"
    read = "type(store.kit.get_link_statistics()).__name__"
    with CallingClient(server, 54, 150, write, once=True) as writes, \
            CallingClient(server, 55, 50, read, once=True) as reads:
        writes.start()
        reads.start()
        # 200 calls: at most 65 wait, one of them in hand.
        assert wait_until(lambda: len(writes.outcomes()) + len(reads.outcomes()) >= 135, 60), \
            "%d of the calls ended" % (len(writes.outcomes()) + len(reads.outcomes()))
        outcomes = writes.outcomes() + reads.outcomes()
        ran = [o for o in writes.outcomes() if o[2] != full]
    assert all(o[0] == "raised" and (o[2] == full or NOT_SENT in o[2]) for o in writes.outcomes()), outcomes[:3]
    assert all(o == ("returned", o[1], "LinkStatistics") for o in reads.outcomes() if o[2] != full), outcomes[:3]
    # The writes that ran waited out their time-outs one after the other: the rest were cut at once.
    assert len(ran) <= 10, ran
    server.ask("answer_again", "KIT-B")


WRITE_FLASH = 0xB1  # the control request of a flash write (value 1 announces it, value 0 carries a chunk)


# A cable or hub hiccup: one request of a healthy kit's flash write goes unanswered, and the write ends with its
# time-out while 100 callers of the kit wait their turn behind it. The board answers every request after the one
# lost: one time-out that the board's next answer contradicts refuses none of them.
def test_one_unanswered_request_of_a_healthy_kit_refuses_none_of_the_calls_queued_behind_it(busy_server):
    server, kits, opened = busy_server(["KIT-T"])
    kit = opened("KIT-T", "kit")
    kit.get_daughter_board(0).set_vdd_io(1.8)
    server.ask("silence_once", "KIT-T", WRITE_FLASH, 0, 0)
    with CallingClient(server, 90, 100, "store.kit.get_daughter_board(0).set_vdd_io(1.8)", once=True) as callers:
        flash = Pending(kit.write_flash, bytes(8192), 3 * 65536)
        callers.start()
        outcomes = callers.wait_for(100, timeout=120)
        with pytest.raises(RuntimeError, match="Program Flash failed 2"):
            flash.result(timeout=30)
    failed = [o for o in outcomes if o[0] != "returned"]
    assert not failed, "%d of 100 calls raised: %r" % (len(failed), failed[:3])
    kit.write_flash([5, 6, 7], 3 * 65536)


# The same for the device controller, whose calls touch no board: a board that does not answer one request while
# the controller opens it charges its silence to the controller, and the listings queued behind the open all wait
# their turn.
def test_listings_behind_an_open_that_meets_one_unanswered_request_are_all_answered(busy_server):
    server, kits, opened = busy_server(["KIT-O"])
    (info,) = [i for i in kits.DeviceController.get_unopened_devices() if i.serial_number == "KIT-O"]
    server.ask("silence_once", "KIT-O", CHIP_SET_ID, -1, 0)
    listing = "len(store.DeviceController.get_opened_devices())"
    with CallingClient(server, 91, 100, listing, once=True) as listings:
        opening = Pending(kits.DeviceController.open_device, info, "kit")
        listings.start()
        outcomes = listings.wait_for(100, timeout=120)
        with pytest.raises(RuntimeError):
            opening.result(timeout=30)
    failed = [o for o in outcomes if o[0] != "returned"]
    assert not failed, "%d of 100 listings raised: %r" % (len(failed), failed[:3])
    kits.DeviceController.open_device(info, "kit")
    kits.kit.get_daughter_board(0).set_vdd_io(1.8)


# A kit closed while a call of another thread still runs on it (a flash write waiting out a request its board does
# not answer): close_device returns once that call has ended and the board is closed, so the kit opens again at once.
def test_a_kit_closed_during_a_call_on_it_is_closed_when_close_device_returns(busy_server):
    server, kits, opened = busy_server(["KIT-C"])
    kit = opened("KIT-C", "kit")
    (info,) = [d.device_info for d in kits.DeviceController.get_opened_devices()]
    kit.erase_flash(3)
    # Its first two chunks written, the third waits out its time-out.
    server.ask("silence_once", "KIT-C", WRITE_FLASH, 0, 2)
    flash = Pending(kit.write_flash, bytes([1]) * 8192, 3 * 65536)
    assert wait_until(lambda: server.ask("read_flash", "KIT-C", 3 * 65536 + 4095, 1) == [1], 10)
    kits.DeviceController.close_device("kit")
    # Opened again at once: its board was let go before close_device returned.
    kits.DeviceController.open_device(info, "kit")
    with pytest.raises(RuntimeError, match="Program Flash failed 2"):
        flash.result(timeout=30)
    kits.kit.get_daughter_board(0).set_vdd_io(1.8)


def test_hundreds_of_callers_of_a_healthy_kit_at_once_are_all_answered(busy_server):
    server, kits, opened = busy_server(["KIT-M"])
    kit = opened("KIT-M", "kit")
    write = "store.kit.get_daughter_board(0).set_vdd_io(1.8)"
    read = "type(store.kit.get_link_statistics()).__name__"
    # 150 threads of one client process, then 20 processes of 5 threads, and 100 threads of this one:
    # each call is a few milliseconds of the kit's work, all queued behind one another.
    with CallingClient(server, 60, 150, write, once=True) as many:
        many.start()
        outcomes = many.wait_for(150)
    clients = calling_clients(server, [(61 + c, 5, write if c % 2 else read, True) for c in range(20)])
    try:
        for client in clients:
            client.start()
        for client in clients:
            outcomes += client.wait_for(5)
    finally:
        for client in clients:
            client.close()
    board = kit.get_daughter_board(0)
    calls = [Pending(board.set_vdd_io, 1.8) for _ in range(100)]
    mine = []
    for call in calls:
        try:
            mine.append(("returned", call.result(timeout=60)))
        except RuntimeError as error:
            mine.append(("raised", str(error)))
    failed = [o for o in outcomes if o[0] != "returned"] + [o for o in mine if o[0] != "returned"]
    assert not failed, "%d of %d calls raised: %r" % (len(failed), len(outcomes) + len(mine), failed[:3])
