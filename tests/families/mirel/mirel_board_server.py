"""The device server with emulated mirel boards, run as its own process the way users run one:

    python mirel_board_server.py NODE_ID PUB PULL STREAM [kit:SERIAL | tb:SERIAL ...]

Plugs in an emulated mirel dev kit (FX3 board 0x04B4:0x5BC1) per kit:SERIAL and an emulated
mirel test board (Opal Kelly module with the chip and the self-test module) per tb:SERIAL,
starts ostrel.OstrelNode and serves beside the device controller "output_counter" (a counter
of mirel output events), "graph" and "stream" (MirelDvsToVantorConverter into a
VantorEventStreamer publishing at STREAM). Prints "ready <pub> <pull>", then answers each
command line, a JSON list [command, serial, arguments...], with "answer <JSON>":

    open_dev_kit                       node.open_dev_kit(): "ok" or the error's text
    open_mirel_testboard [BUS ADDR]    node.open_mirel_testboard at the board's place (or this one)
    place                              the board's [bus, address]
    play WORDS RATE REPETITIONS STAMP  the chip sends these 64-bit output words
    emitted                            output words the chip sent so far
    group_words G                      the words of the chip's input group G (1 to 7)
    await_group_words G N              True once group G holds N words
    actions, module_writes             the chip module's actions and register writes (flat)
    set_bist_results RECORDS           what the test board's self-test module answers a start with
    bist_route_values, bist_actions    what the self-test module received
    dac_codes                          the test board's DAC codes
    set_adc_inputs VALUES              what the test board's ADC samples read from now on (eight)
    configurations                     FPGA configurations the test board's module received in full
    silence_wire_ins                   from now on the test board's module answers no wire-in update
                                       (each waits out its time-out)
    silence_next_wire_in               the test board's module answers the next wire-in update not
                                       (it waits out its time-out), and those after it again
    clear_faults                       the test board's module answers every transfer again
    plug_camera                        a DAVIS346 with this serial is plugged in
    camera_acquiring                   whether that camera acquires

Closing standard input closes the node, which closes the boards still open.
"""
import sys

import ostrel
from device_script import serve

emu = ostrel._emulation
KIT = (0x04B4, 0x5BC1)
TEST_BOARD = (0x151F, 0x0120)
WIRE_IN_REQUEST = 0xC2


def main():
    node_id, pub, pull, stream_endpoint = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    boards, cameras = {}, {}
    for device in sys.argv[5:]:
        kind, _, serial = device.partition(":")
        if kind == "kit":
            boards[serial] = emu.plug_fx3_board(KIT[0], KIT[1], serial, 0)
        else:
            boards[serial] = emu.plug_opal_kelly_module(TEST_BOARD[0], TEST_BOARD[1], serial)
    node = None

    def opened(call):
        try:
            call()
            return "ok"
        except Exception as error:  # the text goes back to the test
            return "error: %s" % error

    def answer(command, serial, arguments):
        board = boards.get(serial)
        if command == "open_dev_kit":
            return opened(node.open_dev_kit)
        if command == "open_mirel_testboard":
            place = arguments or [board.bus_number(), board.device_address()]
            return opened(lambda: node.open_mirel_testboard(*place))
        if command == "place":
            return [board.bus_number(), board.device_address()]
        if command == "play":
            words, rate, repetitions, stamp = arguments
            return board.chip().play(words, rate, repetitions, stamp)
        if command == "emitted":
            return board.chip().words_emitted()
        if command == "group_words":
            return board.chip().group_words(arguments[0])
        if command == "await_group_words":
            return board.chip().await_group_words(arguments[0], arguments[1], 20000)
        if command == "actions":
            return board.chip().actions()
        if command == "module_writes":
            return board.chip().module_register_writes()
        if command == "set_bist_results":
            return board.chip().set_bist_results(arguments[0])
        if command == "bist_route_values":
            return board.chip().bist_route_values()
        if command == "bist_actions":
            return board.chip().bist_actions()
        if command == "dac_codes":
            return board.dac_codes()
        if command == "set_adc_inputs":
            return board.set_adc_inputs(arguments[0])
        if command == "configurations":
            return board.configuration_count()
        if command == "silence_wire_ins":
            return board.set_control_fault(WIRE_IN_REQUEST, -1, emu.Fault.silence, 0, -1)
        if command == "silence_next_wire_in":
            return board.set_control_fault(WIRE_IN_REQUEST, -1, emu.Fault.silence, 0, 1)
        if command == "clear_faults":
            return board.clear_faults()
        if command == "plug_camera":
            cameras[serial] = emu.plug_camera(emu.CameraModel.davis346, serial)
            return True
        if command == "camera_acquiring":
            return cameras[serial].is_acquiring()
        return "unknown command " + command

    def started(made):
        nonlocal node
        node = made

    serve(node_id, pub, pull, stream_endpoint, "MirelDvsToVantorConverter",
          {"output_counter": ostrel.EventCounterSink_mirel_event_output_event()}, answer, started)


if __name__ == "__main__":
    main()
