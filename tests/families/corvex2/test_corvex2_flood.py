"""The corvex2 boards under floods of unthrottled FPGA output: whatever a board's output and error
queues cannot hold is dropped where a client reads it, so what the FPGA sent is what the client
read plus the drops, in full packets and in packets of random sizes. A client reads one packet a
call, so the output flood stays within the output queue's bound (a few thousand calls); the error
queue's bound is small enough to flood past."""
import random

import pytest

from flood import RANDOM_SIZES_SEED, flood, local_store
from servers import wait_until
from test_emulation import emulation  # noqa: F401 (the fixture)

# (product id, the node's open row and its arguments after the place, the store's name for it,
# bytes of one error event)
BOARDS = {"dev board": (0x012B, "open_corvex2_dev_board", (), "Corvex2DevBoard", 5),
          "stack": (0x0130, "open_corvex2_stack", (1,), "Corvex2Stack", 8)}
OUTPUT_WORDS_PER_PACKET = 64
OUTPUT_WORD_BYTES = 4
ERROR_QUEUE_PACKETS = 4096


def opened(emulation, kind, tmp_path):
    """The plugged board, a store in this process that opens it, and a bit file to configure it with."""
    product, row, more, element, _ = BOARDS[kind]
    plug = emulation.plug_opal_kelly_module(0x151F, product, "CVX2-FLOOD")
    bit = tmp_path / "flood.bit"
    bit.write_bytes(b"flood" + bytes([0xFF, 1]))
    store = local_store(45, 46, "corvex2_flood",
                        lambda node: getattr(node, row)(plug.bus_number(), plug.device_address(), *more))
    return plug, store, element, str(bit)


def output_drops(board):
    statistics = board.get_link_statistics()
    return {"output queue": board.output_words_dropped(),
            "short output parts": board.short_output_parts(),
            "link": (statistics.bytes_dropped + statistics.incomplete_bytes) // OUTPUT_WORD_BYTES}


@pytest.mark.parametrize("sizes", ["full", "random"])
@pytest.mark.parametrize("kind", BOARDS)
def test_every_output_and_error_word_is_read_or_dropped_where_a_client_reads_it(emulation, kind,  # noqa: F811
                                                                               sizes, tmp_path):
    event_bytes = BOARDS[kind][4]
    per_packet = 256 // event_bytes
    plug, store, element, bit = opened(emulation, kind, tmp_path)
    with store as boards:
        board = getattr(boards, element)
        model = board.get_model()
        assert board.configure_opal_kelly(bit)
        fpga = plug.chip()

        packets = 1000
        if sizes == "full":  # a stream of a bounded count: it ends by itself
            fpga.pack_fully()
            account = flood(lambda: fpga.stream_output(packets), fpga.stop_stream, fpga.streamed_words,
                            lambda: len(board.output_read()), lambda: output_drops(board),
                            words=packets * OUTPUT_WORDS_PER_PACKET)
        else:  # a stream without end, stopped after about as many packets
            fpga.pack_randomly(RANDOM_SIZES_SEED)
            account = flood(lambda: fpga.stream_output(0), fpga.stop_stream, fpga.streamed_words,
                            lambda: len(board.output_read()), lambda: output_drops(board),
                            words=packets * OUTPUT_WORDS_PER_PACKET // 2)
        assert account.exact, account

        packets = ERROR_QUEUE_PACKETS + 300
        sizes_of = random.Random(RANDOM_SIZES_SEED)
        sent = 0
        for p in range(packets):  # nobody reads meanwhile: the queue fills and lets the rest go
            n = per_packet if sizes == "full" else sizes_of.randint(1, per_packet)
            fpga.send_error_events([(sent + i) & 0xFFFFFFFFFF for i in range(n)])
            sent += n
        # Nobody read: once everything arrived the queue holds its bound and let the rest go.
        assert wait_until(lambda: board.error_packets_dropped() == packets - ERROR_QUEUE_PACKETS), \
            board.error_packets_dropped()
        read = 0
        events = model.get_error_events()
        while events:
            read += len(events)
            events = model.get_error_events()
        assert read + board.error_events_dropped() == sent, (read, board.error_events_dropped(), sent)
        if sizes == "full":
            assert board.error_events_dropped() == per_packet * board.error_packets_dropped()
        assert output_drops(board) == {"output queue": 0, "short output parts": 0, "link": 0}
