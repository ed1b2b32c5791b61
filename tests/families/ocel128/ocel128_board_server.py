"""The device server with emulated ocel128 test boards (chip-set id 7), run as its own process
the way users run one:

    python ocel128_board_server.py NODE_ID PUB PULL STREAM [SERIAL[:CHIP_SET_ID] ...]

Plugs in one emulated FX3 board per SERIAL, starts ostrel.OstrelNode with its PUB socket on PUB
and its PULL socket on PULL, and serves, beside the device controller, what clients wire a
board's model into (channel handles are valid only in this process):

    "output_counter"  a counter of ocel128 output events
    "graph", "stream" as every device server script (device_script.serve)

and holds a buffer of ocel128 output events that it reads itself ("buffer" below); a buffer is
not served, so a client wires into it with the handle of its input ("buffer_input").

Prints "ready <pub> <pull>", then answers each command line, a JSON list [command, serial,
arguments...], with "answer <JSON>" (see answer()). Closing standard input closes the node and
the boards still open, and the server exits 0.
"""
import sys

import ostrel

emu = ostrel._emulation
KIT = (0x04B4, 0x5BC2, 7)
CONVERTER = "Ocel128DvsToVantorConverter"


def served_objects():
    return {"output_counter": ostrel.EventCounterSink_ocel128_event_output_event()}


def held_objects():
    return {"output_buffer": ostrel.BufferSinkNode_ocel128_event_output_event()}


def answer(board, held, command, arguments):
    """What the server says about an emulated board and its sensor:

        play WORDS RATE REPETITIONS         the sensor sends these 64-bit DVS words
        await_input_events N                True once the sensor parsed N input events
        input_events                        the descriptions of the events the sensor parsed
        registers                           its 64 registers
        killed_pixels, reset_pixels         (y, x, ...) in order
        filter_counters Y X                 (current, previous)
        resets                              [logic reset released, DVS reset released]
        route_values, module_writes, actions  what the sensor's FPGA module got
        emit_filter_records RECORDS N       one filter packet of these records and N bytes more
        emit_dvs_words WORDS N              one raw packet of these words and N bytes more
        buffer N                            the descriptions of N events taken from the buffer
        buffer_input                        the JSON text of the handle of the buffer's input
        silence                             the board's bulk endpoints answer no transfer (each waits
                                            out its time-out) until answer_again
        answer_again                        they answer again
        unplug                              the board is pulled out
    """
    if command == "buffer":
        return [str(e) for e in held["output_buffer"].get_n_events(arguments[0], 20000)]
    if command == "buffer_input":
        return held["output_buffer"].get_input_channel().to_json()
    if command in ("silence", "answer_again", "unplug"):
        from device_script import fault_answer
        return fault_answer(board, command)
    chip = board.chip()
    if command == "play":
        words, rate, repetitions = arguments
        return chip.play(words, rate, repetitions, False)
    if command == "await_input_events":
        return chip.await_input_events(arguments[0], 20000)
    if command == "input_events":
        return [str(e) for e in chip.input_events()]
    if command == "registers":
        return chip.registers()
    if command == "killed_pixels":
        return chip.killed_pixels()
    if command == "reset_pixels":
        return chip.reset_pixels()
    if command == "filter_counters":
        return chip.filter_counters(*arguments)
    if command == "resets":
        return [chip.logic_reset_released(), chip.dvs_reset_released()]
    if command == "route_values":
        return chip.route_values()
    if command == "module_writes":
        return chip.module_register_writes()
    if command == "actions":
        return chip.actions()
    if command == "emit_filter_records":
        return chip.emit_filter_records(*arguments)
    if command == "emit_dvs_words":
        return chip.emit_dvs_words(*arguments)
    return "unknown command " + command


def plug(serial, chip_set_id=KIT[2]):
    return emu.plug_fx3_board(KIT[0], KIT[1], serial, chip_set_id)


def main():
    from device_script import serve
    boards = {}
    node_id, pub, pull, stream_endpoint = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    for entry in sys.argv[5:]:
        serial, _, chip_set_id = entry.partition(":")
        boards[serial] = plug(serial, *([int(chip_set_id)] if chip_set_id else []))
    held = held_objects()
    serve(node_id, pub, pull, stream_endpoint, CONVERTER, served_objects(),
          lambda command, serial, arguments: answer(boards[serial], held, command, arguments))


if __name__ == "__main__":
    main()
