"""A device server killed and started again on its endpoints (a supervisor's restart) under two
clients, each driving its own mirel2 kit: the other client opens its kit again first, so that kit
takes the object number this client's kit had. The proxies this client kept (the kit's, and its
daughter board's, reached through a hop) reach nothing: they raise, saying to take the proxy from
the mirror again, and the other kit keeps the other client's values. Opened and taken again, this
client's kit is driven again."""
import pathlib

import pytest

from servers import OtherClient, ScriptServer, mirror, started_again, wait_until
from test_emulation import emulation_built

SERVER_SCRIPT = pathlib.Path(__file__).with_name("mirel2_kit_server.py")
CLIENT_ID, OTHER_ID = 8, 9
SERIALS = ["KIT-A", "KIT-B"]
IO, LOGIC = 0, 2  # the DAC channels of the io and logic rails
OPEN_B = ("store.DeviceController.open_device([i for i in store.DeviceController.get_unopened_devices() "
          "if i.serial_number == 'KIT-B'][0], 'kitB')")
GONE = "no longer has the element \"kitA\" of type "


def returned(other, expression):
    other.call(expression)
    outcome = other.outcome()
    assert outcome[0] == "returned", outcome
    return outcome[1]


def code_once_changed(server, serial, channel, before):
    """A DAC channel's code once it is no longer `before`: a call returns once its packets are
    queued, and the board takes them a moment later."""
    codes = [before]
    assert wait_until(lambda: codes.append(server.ask("dac_code", serial, channel)) or codes[-1] != before)
    return codes[-1]


def open_kit(kits, serial, name):
    (info,) = [i for i in kits.DeviceController.get_unopened_devices() if i.serial_number == serial]
    kits.DeviceController.open_device(info, name)
    return getattr(kits, name)


def test_proxies_kept_across_a_restart_reach_nothing_when_another_kit_took_their_number(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    import ostrel
    server = ScriptServer(SERVER_SCRIPT, "kit server", SERIALS, timeout=60)
    again = None
    try:
        kits = mirror(server.pub, server.pull, CLIENT_ID, "kits")
        kit = open_kit(kits, "KIT-A", "kitA")
        board = kit.get_daughter_board(0)
        unpowered = server.ask("dac_code", "KIT-A", IO)
        board.set_vdd_io(2.5)
        code_a = code_once_changed(server, "KIT-A", IO, unpowered)
        with OtherClient(server.pub, server.pull, OTHER_ID) as other:
            returned(other, OPEN_B)
            returned(other, "store.kitB.get_daughter_board(0).set_vdd_io(2.2)")
            code_b = code_once_changed(server, "KIT-B", IO, unpowered)
            assert code_b != code_a
            number = kit.get_store_reference().obj_id
            server.proc.kill()
            server.proc.wait()
            assert wait_until(lambda: not kits.is_open())

            again = started_again(lambda: ScriptServer(SERVER_SCRIPT, "kit server", SERIALS, timeout=60,
                                                       pub=server.pub, pull=server.pull))
            assert wait_until(lambda: returned(other, "store.is_open()"), timeout=30)
            # The other client opens its kit again first: it takes the number this client's kit had.
            returned(other, OPEN_B)
            assert returned(other, "store.kitB.get_store_reference().obj_id") == number
            returned(other, "store.kitB.get_daughter_board(0).set_vdd_io(2.2)")
            assert code_once_changed(again, "KIT-B", IO, unpowered) == code_b
            assert wait_until(lambda: kits.is_open() and hasattr(kits, "kitB"), timeout=30)

            for call in (lambda: board.set_vdd_io(2.5), lambda: board.get_io_module().write_config(1, 31),
                         lambda: kit.stop_reader_writer()):
                with pytest.raises(RuntimeError) as error:
                    call()
                assert GONE in str(error.value) and "take the proxy from the mirror again" in str(error.value)
            # Whatever this client sent before is on the board once a later write of this client's is.
            logic = again.ask("dac_code", "KIT-B", LOGIC)
            kits.kitB.get_daughter_board(0).set_vdd_logic(1.1)
            code_once_changed(again, "KIT-B", LOGIC, logic)
            assert again.ask("dac_code", "KIT-B", IO) == code_b
            assert again.ask("dac_code", "KIT-A", IO) == unpowered

            # Opened again and taken again from the mirror, the kit is this client's again.
            open_kit(kits, "KIT-A", "kitA").get_daughter_board(0).set_vdd_io(2.5)
            assert code_once_changed(again, "KIT-A", IO, unpowered) == code_a
            assert again.ask("dac_code", "KIT-B", IO) == code_b
            returned(other, "store.kitB.get_daughter_board(0).set_vdd_io(2.2)")
    finally:
        if hasattr(ostrel, "kits"):
            ostrel.close_remote_node("kits")
        for started in (server, again):
            if started is not None and started.proc.poll() is None:
                started.close()


# After the restart the other client opens, under the name this client's kit had, the other kit (the kits
# swapped: USB listed them the other way round) or this client's kit itself (what a server program that
# opens its boards again at its start does).
@pytest.mark.parametrize("reopened", ["KIT-B", "KIT-A"], ids=["the other kit", "the same kit"])
def test_a_kept_board_proxy_reaches_only_its_own_kit_under_its_name_after_a_restart(build_dir, reopened):
    """This client opens KIT-A as "board" and keeps the kit's proxy and its daughter board's (a hop); the
    server is killed and started again on its endpoints, and the other client opens `reopened` as "board".
    Where that is the other kit, the kept proxies raise, saying to take the proxy again, and the other kit's
    rail keeps what it had; where it is this client's kit, they drive it again, the hop too (the kit fixes
    its daughter board), and the other kit is untouched."""
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    import ostrel
    server = ScriptServer(SERVER_SCRIPT, "kit server", SERIALS, timeout=60)
    again = None
    try:
        kits = mirror(server.pub, server.pull, CLIENT_ID, "kits")
        kit = open_kit(kits, "KIT-A", "board")
        board = kit.get_daughter_board(0)
        unpowered = server.ask("dac_code", "KIT-A", IO)
        board.set_vdd_io(1.8)
        code_a = code_once_changed(server, "KIT-A", IO, unpowered)
        with OtherClient(server.pub, server.pull, OTHER_ID) as other:
            server.proc.kill()
            server.proc.wait()
            assert wait_until(lambda: not kits.is_open())
            again = started_again(lambda: ScriptServer(SERVER_SCRIPT, "kit server", SERIALS, timeout=60,
                                                       pub=server.pub, pull=server.pull))
            assert wait_until(lambda: returned(other, "store.is_open()"), timeout=30)
            returned(other, "store.DeviceController.open_device([i for i in store.DeviceController"
                            ".get_unopened_devices() if i.serial_number == %r][0], 'board')" % reopened)
            assert wait_until(lambda: kits.is_open() and hasattr(kits, "board"), timeout=30)
            assert again.ask("dac_code", reopened, IO) == unpowered, "the kit opened afresh"

            calls = [lambda: kit.get_daughter_board(0).set_vdd_io(2.0), lambda: board.set_vdd_io(2.0),
                     lambda: kit.get_link_statistics()]
            if reopened == "KIT-B":
                for call in calls:
                    with pytest.raises(RuntimeError) as error:
                        call()
                    text = str(error.value)
                    assert ("element \"board\" is another one now (serial number KIT-B, where this proxy was made "
                            "for serial number KIT-A" in text and "take the proxy from the mirror again" in text), text
                # What this client sent is on the board once a later write of the other client's is.
                logic = again.ask("dac_code", "KIT-B", LOGIC)
                returned(other, "store.board.get_daughter_board(0).set_vdd_logic(1.1)")
                code_once_changed(again, "KIT-B", LOGIC, logic)
                assert again.ask("dac_code", "KIT-B", IO) == unpowered, "a kept proxy drove the other kit"
                # Taken again from the mirror, the proxy drives the kit that is "board" now.
                kits.board.get_daughter_board(0).set_vdd_io(1.8)
                assert code_once_changed(again, "KIT-B", IO, unpowered) == code_a
            else:
                kit.get_daughter_board(0).set_vdd_io(1.8)
                assert code_once_changed(again, "KIT-A", IO, unpowered) == code_a
                board.set_vdd_io(2.0)
                assert code_once_changed(again, "KIT-A", IO, code_a) != unpowered
                assert kit.get_link_statistics().packets_lost == 0
                assert again.ask("dac_code", "KIT-B", IO) == unpowered
    finally:
        if hasattr(ostrel, "kits"):
            ostrel.close_remote_node("kits")
        for started in (server, again):
            if started is not None and started.proc.poll() is None:
                started.close()


def test_a_kept_proxy_of_a_kit_without_a_serial_number_reaches_no_other_such_kit_after_a_restart(build_dir):
    """Two kits that tell no serial number (the emulator plugs the second at the next address and answers the
    server's dac_code for it): this client opens the first as "board", the server is started again, and the
    other client opens the second under that name. Nothing tells the two apart, so the kept proxies, the kit's
    and its daughter board's (a hop), raise, saying to take the proxy again, and the second kit's rail keeps
    what it had."""
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    import ostrel
    serials = [":4", ":4"]
    by_address = "sorted(store.DeviceController.get_unopened_devices(), key=lambda i: i.usb_device_address)"
    server = ScriptServer(SERVER_SCRIPT, "kit server", serials, timeout=60)
    again = None
    try:
        kits = mirror(server.pub, server.pull, CLIENT_ID, "kits")
        first = eval(by_address, {"store": kits})[0]
        kits.DeviceController.open_device(first, "board")
        kit = kits.board
        board = kit.get_daughter_board(0)
        unpowered = server.ask("dac_code", "", IO)
        board.set_vdd_io(1.8)
        with OtherClient(server.pub, server.pull, OTHER_ID) as other:
            server.proc.kill()
            server.proc.wait()
            assert wait_until(lambda: not kits.is_open())
            again = started_again(lambda: ScriptServer(SERVER_SCRIPT, "kit server", serials, timeout=60,
                                                       pub=server.pub, pull=server.pull))
            assert wait_until(lambda: returned(other, "store.is_open()"), timeout=30)
            returned(other, "store.DeviceController.open_device(%s[1], 'board')" % by_address)
            assert wait_until(lambda: kits.is_open() and hasattr(kits, "board"), timeout=30)
            for call in (lambda: board.set_vdd_io(2.0), lambda: kit.get_daughter_board(0).set_vdd_io(2.0),
                         lambda: kit.get_link_statistics()):
                with pytest.raises(RuntimeError) as error:
                    call()
                assert "take the proxy from the mirror again" in str(error.value), str(error.value)
            # What this client sent is on the board once a later write of the other client's is.
            logic = again.ask("dac_code", "", LOGIC)
            returned(other, "store.board.get_daughter_board(0).set_vdd_logic(1.1)")
            code_once_changed(again, "", LOGIC, logic)
            assert again.ask("dac_code", "", IO) == unpowered, "a kept proxy drove the other kit"
    finally:
        if hasattr(ostrel, "kits"):
            ostrel.close_remote_node("kits")
        for started in (server, again):
            if started is not None and started.proc.poll() is None:
                started.close()
