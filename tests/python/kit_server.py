"""A device server with emulated dev kits of one chip family, run as its own process the way
users run one. A family's script names its kit and calls main():

    python <family>_kit_server.py NODE_ID PUB PULL STREAM [SERIAL[:CHIP_SET_ID] ...]

Plugs in one emulated FX3 board per SERIAL (the family's chip-set id unless given),
starts ostrel.OstrelNode with its PUB socket on PUB and its PULL socket on PULL (a port
may be "*"), and serves, beside the device controller, what its clients wire a
kit's model into, since channel handles are valid only in this process:

    "output_counter"  a counter of the family's output events
    ...               whatever else the family serves (Family.served)
    "graph"           an empty event filter graph, for clients to build in
    "stream"          a running graph: the family's converter to the visualiser (node 0)
                      into a VantorEventStreamer (node 1) publishing at STREAM

Prints "ready <pub> <pull>", then answers each command line on standard input with a
line "answer <JSON>", a command being a JSON list [command, serial, arguments...] about
an emulated board:

    play WORDS RATE REPETITIONS STAMP  the chip sends these 64-bit output words
    stop_output                        the chip stops sending
    emitted                            output words the chip sent so far
    published                          events the stream's streamer published so far
    await_input_events N               True once the chip parsed N input events
    input_events                       the descriptions of the events the chip parsed
    module_writes, actions             the chip module's register writes (flat) and actions
    dac_code CHANNEL                   the code of a DAC7678 channel (I2C address 72)
    adc_sample ADDRESS MUX CODE        what a conversion of that multiplexer code gives
    i2c_writes ADDRESS                 the I2C writes a chip acknowledged
    remove_i2c_slave ADDRESS           the chip at that I2C address goes silent
    restore_i2c_slave ADDRESS          the chip removed from that address answers again, as it was
    hold_answers                       the board's link endpoint to the host answers no read until
                                       answer_again (what the board sends waits on the board)
    silence                            the board's bulk endpoints answer no transfer (each waits out
                                       its time-out) until answer_again
    read_flash ADDRESS LENGTH          the bytes the board's flash holds there
    silence_once REQUEST VALUE SKIP    of the control transfers of that request (and value; -1 any),
                                       the one after the next SKIP answers nothing (it waits out
                                       its time-out); the board answers every other
    silence_request REQUEST VALUE      every control transfer of that request (and value; -1 any)
                                       answers nothing (each waits out its time-out) until answer_again
    answer_again                       every fault switch of the board off
    unplug                             the board is pulled out
    chip METHOD ARGUMENTS...           what that method of the board's emulated chip answers
                                       (records as their JSON values)
    plug                               a new kit with this serial is plugged in (at the lowest
                                       free address: where a board just unplugged sat)

Closing standard input closes the node, which closes the kits still open, and the server
exits 0.
"""
import json
import sys
from dataclasses import dataclass
from typing import Callable, Optional, Tuple

import ostrel
try:
    import ostrel_fixtures  # noqa: F401  (the test board type)
except ModuleNotFoundError:  # a tree built without tests (the release benchmarks): its kits need no fixture board
    pass
from device_script import fault_answer, serve

emu = ostrel._emulation
DAC = 72


@dataclass(frozen=True)
class Family:
    kit: Tuple[int, int, int]  # vendor, product, chip-set id
    converter: Optional[str]  # the named filter node from the chip's output to the visualiser
    output_counter: Callable[[], object]  # a new counter of the chip's output events
    served: Callable[[], dict] = dict  # more objects the server holds, by name


def as_json(value):
    if isinstance(value, (list, tuple)):
        return [as_json(v) for v in value]
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    if hasattr(value, "to_json"):
        return json.loads(value.to_json())["value0"]
    return str(value)


def answer(board, command, arguments):
    if command == "chip":
        method, *rest = arguments
        return as_json(getattr(board.chip(), method)(*rest))
    if command == "play":
        words, rate, repetitions, stamp = arguments
        return board.chip().play(words, rate, repetitions, stamp)
    if command == "stop_output":
        return board.chip().stop_output()
    if command == "emitted":
        return board.chip().words_emitted()
    if command == "await_input_events":
        return board.chip().await_input_events(arguments[0], 20000)
    if command == "input_events":
        return [str(e) for e in board.chip().input_events()]
    if command == "module_writes":
        return board.chip().module_register_writes()
    if command == "actions":
        return board.chip().actions()
    if command == "dac_code":
        return board.dac7678_register(DAC, 0x10 | arguments[0]) >> 4
    if command == "adc_sample":
        return board.set_ads1119_sample(*arguments)
    if command == "i2c_writes":
        return board.i2c_writes(arguments[0])
    if command == "remove_i2c_slave":
        board.remove_i2c_slave(arguments[0])
        return True
    if command == "read_flash":
        return list(board.read_flash(*arguments))
    if command == "silence_once":
        request, value, skip = arguments
        board.set_control_fault(request, value, emu.Fault.silence, skip, 1)
        return True
    if command == "silence_request":
        request, value = arguments
        board.set_control_fault(request, value, emu.Fault.silence, 0, -1)
        return True
    if command == "restore_i2c_slave":
        board.restore_i2c_slave(arguments[0])
        return True
    faulted = fault_answer(board, command)
    return faulted if faulted is not None else "unknown command " + command


def main(family):
    vendor, product, kit_chip_set_id = family.kit
    boards = {}

    def plug_kit(serial, chip_set_id=kit_chip_set_id):
        boards[serial] = emu.plug_fx3_board(vendor, product, serial, chip_set_id)
        return boards[serial].device_address()

    node_id, pub, pull, stream_endpoint = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    for spec in sys.argv[5:]:
        serial, _, chip_set_id = spec.partition(":")
        plug_kit(serial, *([int(chip_set_id)] if chip_set_id else []))
    serve(node_id, pub, pull, stream_endpoint, family.converter,
          {"output_counter": family.output_counter(), **family.served()},
          lambda command, serial, arguments: plug_kit(serial) if command == "plug"
          else answer(boards[serial], command, arguments))
