"""A mirel device server program that opens at its start the test board at the USB place it opened before (the
first board USB listed then), killed and started again on its endpoints: a proxy this client kept reaches that
board where it is the one at that place again, and raises, saying to take the proxy again, where USB listed the
boards the other way round this time, so that the other board sits at the place and holds the name."""
import pathlib

import pytest

from servers import ScriptServer, mirror, started_again, wait_until
from test_emulation import emulation_built

CLIENT_ID = 9
SERVER_SCRIPT = pathlib.Path(__file__).with_name("mirel_board_server.py")


@pytest.mark.parametrize("listed_again", [["tb:TB-A", "tb:TB-B"], ["tb:TB-B", "tb:TB-A"]],
                         ids=["in the same order", "the other way round"])
def test_a_kept_test_board_proxy_reaches_only_its_own_board_after_a_restart(build_dir, listed_again):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    import ostrel
    server = ScriptServer(SERVER_SCRIPT, "mirel board server", ["tb:TB-A", "tb:TB-B"], timeout=60)
    again = None
    try:
        boards = mirror(server.pub, server.pull, CLIENT_ID, "boards")
        place = server.ask("place", "TB-A")
        assert server.ask("open_mirel_testboard", "TB-A", *place) == "ok"
        assert wait_until(lambda: hasattr(boards, "MirelTestBoard"))
        board = boards.MirelTestBoard
        assert board.get_link_statistics().packets_lost == 0
        server.proc.kill()
        server.proc.wait()
        assert wait_until(lambda: not boards.is_open())
        again = started_again(lambda: ScriptServer(SERVER_SCRIPT, "mirel board server", listed_again, timeout=60,
                                                   pub=server.pub, pull=server.pull))
        at_place = listed_again[0].partition(":")[2]
        assert again.ask("place", at_place) == place
        assert again.ask("open_mirel_testboard", at_place, *place) == "ok"
        assert wait_until(lambda: boards.is_open() and hasattr(boards, "MirelTestBoard"), timeout=30)
        if at_place == "TB-A":
            assert board.get_link_statistics().packets_lost == 0
        else:
            with pytest.raises(RuntimeError) as error:
                board.get_link_statistics()
            assert "take the proxy from the mirror again" in str(error.value), str(error.value)
            assert boards.MirelTestBoard.get_link_statistics().packets_lost == 0
    finally:
        if hasattr(ostrel, "boards"):
            ostrel.close_remote_node("boards")
        for started in (server, again):
            if started is not None and started.proc.poll() is None:
                started.close()
