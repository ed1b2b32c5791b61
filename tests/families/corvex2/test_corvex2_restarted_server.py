"""A corvex2 device server program that opens at its start the dev board USB lists first, killed and started
again on its endpoints (a supervisor's restart): a proxy this client kept reaches the board it was made for where
that board is the one opened again, and raises, saying to take the proxy again, where USB listed the boards the
other way round this time, so that the other board holds the name."""
import pathlib

import pytest

from servers import ScriptServer, mirror, started_again, wait_until
from test_emulation import emulation_built

CLIENT_ID = 9
SERVER_SCRIPT = pathlib.Path(__file__).with_name("corvex2_two_boards_server.py")


@pytest.mark.parametrize("listed_again", [["CVX2-A", "CVX2-B"], ["CVX2-B", "CVX2-A"]],
                         ids=["in the same order", "the other way round"])
def test_a_kept_dev_board_proxy_reaches_only_its_own_board_after_a_restart(build_dir, tmp_path, listed_again):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    import ostrel
    bit = tmp_path / "corvex2.bit"
    bit.write_bytes(b"header" + bytes([0xFF, 0x55, 0x99, 0xAA, 0x66]))
    server = ScriptServer(SERVER_SCRIPT, "corvex2 server", ["CVX2-A", "CVX2-B"], timeout=60)
    again = None
    try:
        boards = mirror(server.pub, server.pull, CLIENT_ID, "corvex2_boards")
        dev = boards.Corvex2DevBoard
        assert dev.configure_opal_kelly(str(bit)) is True
        assert server.ask("configurations", "CVX2-A") == 1
        server.proc.kill()
        server.proc.wait()
        assert wait_until(lambda: not boards.is_open())
        again = started_again(lambda: ScriptServer(SERVER_SCRIPT, "corvex2 server", listed_again, timeout=60,
                                                   pub=server.pub, pull=server.pull))
        assert wait_until(lambda: boards.is_open() and hasattr(boards, "Corvex2DevBoard"), timeout=30)
        if listed_again[0] == "CVX2-A":
            assert dev.configure_opal_kelly(str(bit)) is True
            assert again.ask("configurations", "CVX2-A") == 1
        else:
            with pytest.raises(RuntimeError) as error:
                dev.configure_opal_kelly(str(bit))
            assert "take the proxy from the mirror again" in str(error.value), str(error.value)
            # Taken again, the proxy reaches the board that holds the name now.
            assert boards.Corvex2DevBoard.configure_opal_kelly(str(bit)) is True
            assert again.ask("configurations", "CVX2-B") == 1, "the kept proxy configured the other board too"
        assert again.ask("configurations", listed_again[1]) == 0
    finally:
        if hasattr(ostrel, "corvex2_boards"):
            ostrel.close_remote_node("corvex2_boards")
        for started in (server, again):
            if started is not None and started.proc.poll() is None:
                started.close()
