"""A device server with emulated corvex1 boards, run as its own process the way users run one.

    python corvex1_server.py NODE_ID PUB PULL STREAM [SERIAL ...]

Plugs in one emulated corvex1 board per SERIAL, starts ostrel.OstrelNode with its PUB socket on
PUB and its PULL socket on PULL (a port may be "*"), and serves, beside the device controller,
what its clients wire a board's spikes into, since channel handles are valid only in this process:

    "counter"  a counter of corvex1 events (the test build's fixture module has its class)
    "graph"    an empty event filter graph, for clients to build in
    "stream"   a running graph: Corvex1EventToVantorConverter (node 0) into a VantorEventStreamer
               (node 1) publishing at STREAM

Prints "ready <pub> <pull>", then answers each command line on standard input with a line
"answer <JSON>" (the board's model prints its own lines too), a command being a JSON list
[command, serial, arguments...] about an emulated board:

    emit SPIKES OVERFLOW     one spike packet: [[chip, core, neuron, timestamp], ...]
    emit_words WORDS OVERFLOW  one spike packet of [data word, timestamp, ...]
    triples, clear_triples   the configuration triples so far (flat), or forget them
    bias CHIP ADDRESS        [coarse as the chip takes it, fine, N type, ...] or []
    cam CHIP NEURON CAM      [input neuron address, synapse type] or []
    fpga_words BASE COUNT    the FPGA's SRAM words
    rate NEURON              the Poisson rate written for it (-1: none)
    rate_writes              the Poisson rate writes so far
    register MODULE PARAM    a register of a module (-1: never set)
    state                    [opened id, open, acquiring, events delivered]
    await_delivered N        True once N events went to the host
    playback ON              a started spike generator plays its stimuli back as spikes
    fault STEP SKIP N        a failure switch (Corvex1BoardStep name)
    plug                     a new board with this serial is plugged in

Closing standard input closes the node, which closes the boards still open, and the server
exits 0.
"""
import sys

import ostrel
import ostrel_fixtures
from device_script import serve

emu = ostrel._emulation


def answer(board, command, arguments):
    if command == "emit":
        spikes = []
        for chip, core, neuron, timestamp in arguments[0]:
            s = ostrel.corvex1.Spike()
            s.chip_id, s.core_id, s.neuron_id, s.timestamp = chip, core, neuron, timestamp
            spikes.append(s)
        return board.emit_spikes(spikes, arguments[1])
    if command == "emit_words":
        return board.emit_words(*arguments)
    if command == "triples":
        return board.config_triples()
    if command == "clear_triples":
        return board.clear_config_triples()
    if command == "bias":
        return board.bias(*arguments)
    if command == "cam":
        return board.cam_entry(*arguments)
    if command == "fpga_words":
        return board.fpga_sram_words(*arguments)
    if command == "rate":
        return board.poisson_rate(*arguments)
    if command == "rate_writes":
        return board.poisson_rate_writes()
    if command == "register":
        return board.module_register(*arguments)
    if command == "state":
        return [board.opened_id(), board.is_open(), board.is_acquiring(), board.events_delivered()]
    if command == "await_delivered":
        return board.await_events_delivered(arguments[0], 20000)
    if command == "playback":
        return board.set_playback(arguments[0])
    if command == "fault":
        step, skip, count = arguments
        return board.set_fault(getattr(emu.Corvex1BoardStep, step), skip, count)
    return "unknown command " + command


def main():
    node_id, pub, pull, stream_endpoint = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    boards = {}

    def plug(serial):
        boards[serial] = emu.plug_corvex1_board(serial)
        return boards[serial].device_address()

    for serial in sys.argv[5:]:
        plug(serial)
    serve(node_id, pub, pull, stream_endpoint, "Corvex1EventToVantorConverter",
          {"counter": ostrel_fixtures.EventCounterSink_corvex1_corvex1_event()},
          lambda command, serial, arguments: plug(serial) if command == "plug"
          else answer(boards[serial], command, arguments))


if __name__ == "__main__":
    main()
