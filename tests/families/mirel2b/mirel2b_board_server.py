"""The device server with emulated mirel2b test boards (chip-set id 8); see kit_server.py.

    python mirel2b_board_server.py NODE_ID PUB PULL STREAM [SERIAL[:CHIP_SET_ID] ...]

Serves "output_counter", a counter of mirel2b output events, and holds a buffer of
them in this process. Besides kit_server.py's commands it answers:

    buffer_channel            the JSON of the buffer's input handle, for a client to wire
                              the board's source node into it
    buffer_events N           descriptions of the first N events the buffer took (waits for them)
    chip_register L T I       a register of the emulated chip (-1: never written)
    register_count            registers the chip holds
    answers_requests          whether the chip answers register accesses
"""
import sys

import ostrel
import ostrel_fixtures  # noqa: F401  (the test board type)
from device_script import serve
from kit_server import answer as kit_answer

emu = ostrel._emulation
TESTBOARD = (0x04B4, 0x5BC2, 8)


def main():
    vendor, product, chip_set_id = TESTBOARD
    boards = {}
    buffer = ostrel.BufferSinkNode_mirel2b_event_output_event()

    def plug(serial, chip_set=chip_set_id):
        boards[serial] = emu.plug_fx3_board(vendor, product, serial, chip_set)
        return boards[serial].device_address()

    def answer(command, serial, arguments):
        if command == "plug":
            return plug(serial)
        if command == "buffer_channel":
            return buffer.get_input_channel().to_json()
        if command == "buffer_events":
            return [str(e) for e in buffer.get_n_events(arguments[0], 20000)]
        chip = boards[serial].chip()
        if command == "chip_register":
            return chip.chip_register(*arguments)
        if command == "register_count":
            return chip.register_count()
        if command == "answers_requests":
            return chip.answers_requests()
        return kit_answer(boards[serial], command, arguments)

    node_id, pub, pull, stream_endpoint = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    for entry in sys.argv[5:]:
        serial, _, chip_set = entry.partition(":")
        plug(serial, *([int(chip_set)] if chip_set else []))
    serve(node_id, pub, pull, stream_endpoint, None,
          {"output_counter": ostrel.EventCounterSink_mirel2b_event_output_event()}, answer)


if __name__ == "__main__":
    main()
