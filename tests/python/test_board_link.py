"""A board's link reader/writer reached from a client process through the board's proxy.

kestrum-link-test-server (node 1) holds "board" (object 0), a fixtures::LinkBoard: a board link whose
reader/writer reads a scripted endpoint, with module 2 keeping what it receives; the client scripts the
blocks the board sends. tests/fixtures/LinkFixtures.hpp describes it.
"""
import pytest

from servers import SERVER_ID, mirrored, running_server

CLIENT_ID = 11
READER_WRITER = "__Remote__tolvane::TolvaneReaderWriter__"
RAW, EXTENDED = 0x0000, 0x4000


def header(module, fmt, payload_bytes, ext=0):
    length = payload_bytes - 1
    word = fmt | module << 8 | length
    if fmt == EXTENDED:
        word |= length << 16 | ext << 24
    return word


RAW_PACKET = [header(2, RAW, 8), 0x04030201, 0x08070605]
I2C_REPLY = [header(2, EXTENDED, 5, 14), 0x00000048, 0x000000AB]


@pytest.fixture
def server(build_dir):
    with running_server(build_dir, "kestrum-link-test-server") as server:
        yield server


@pytest.fixture
def link(server):
    with mirrored(server, CLIENT_ID, "link") as link:
        yield link


def test_the_reader_writer_is_a_child_proxy_of_its_board_with_its_statistics(link, server):
    board = link.board
    rw = board.get_reader_writer()
    cls = type(rw)
    assert cls.__name__ == READER_WRITER
    assert cls.__kestrum_proxy_object__ is True
    assert not cls.__doc__
    # One class per process, made in the first mirror that needed it: this one, unless a mirror
    # of another board that hands out a reader/writer came first.
    assert cls.__module__.startswith("ostrel.")
    if cls.__module__ == "ostrel.link":
        assert getattr(link, READER_WRITER) is cls
    assert {name for name in dir(rw) if not name.startswith("_")} == {"get_store_reference", "statistics"}
    statistics = rw.statistics()
    assert type(statistics).__name__ == "LinkStatistics"
    assert statistics.failed_writes == 0 and statistics.packets_lost == 0
    with pytest.raises(TypeError):
        cls()
    rw.note = "any attribute"
    assert rw.note == "any attribute"

    ref, board_ref = rw.get_store_reference(), board.get_store_reference()
    assert (ref.store_id, ref.obj_id) == (board_ref.store_id, board_ref.obj_id) == (SERVER_ID, 0)
    again = board.get_reader_writer()
    assert again is not rw and type(again) is cls

    # Handing one out sends nothing, so it works with the server gone.
    proc = server[0]
    proc.terminate()
    assert proc.wait(timeout=10) == 0
    assert type(board.get_reader_writer()) is cls


def test_the_link_steps_through_the_board_proxy(link):
    board = link.board
    board.play_block(300, RAW_PACKET + I2C_REPLY)
    board.send_action(4)
    assert board.read_write() is None
    assert board.take_received(0) == RAW_PACKET + I2C_REPLY
    # The action packet, in one block within the credit the board granted.
    assert board.take_written() == [0x00014201, 4] + [0] * 254

    # A packet no module takes is dropped and counted; the next one arrives.
    board.play_block(10, [header(50, RAW, 4), 0xDEAD] + RAW_PACKET)
    board.read_write()
    assert board.take_received(0) == RAW_PACKET
    assert board.packets_dropped() == 1
    assert board.take_written() == []

    with pytest.raises(RuntimeError, match="more than 255 words"):
        board.play_block(1, [1] * 256)
    board.read_write()  # the link still serves
    assert board.take_received(0) == []


def test_the_link_thread_starts_and_stops_through_the_board_proxy(link):
    board = link.board
    board.start_reader_writer()
    assert board.is_running() is True
    board.play_block(20, RAW_PACKET)
    assert board.take_received(1) == RAW_PACKET  # waits on the server for the packet
    board.send_action(5)
    board.play_block(20, [])
    board.stop_reader_writer()  # the board is silent again: the read in flight is cancelled
    assert board.is_running() is False
    assert board.take_written()[:2] == [0x00014201, 5]
