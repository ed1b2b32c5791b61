"""A device server with emulated fennic dev kits (FX3 boards 0x04B4:0x5BC1), run as its own process
the way users run one, or started inside a test's own process (start_node, answer).

    python fennic_kit_server.py NODE_ID PUB PULL STREAM [SERIAL ...]

Plugs in one emulated kit per SERIAL, starts ostrel.OstrelNode with its PUB socket on PUB and its
PULL socket on PULL (a port may be "*") and serves, beside the device controller, what its clients
wire a kit's model into, since channel handles are valid only in this process:

    "output_counter"  a counter of fennic output events
    "stream"          a running graph: "FennicDvsToVantorConverter" (node 0) into a
                      VantorEventStreamer (node 1) publishing at STREAM

Prints "ready <pub> <pull>", then answers each command line on standard input, a JSON list
[command, serial, arguments...] about an emulated kit, with a line "answer <JSON>":

    play WORDS RATE REPETITIONS STAMP   the chip sends these 64-bit output words
    emitted                             output words the chip sent so far
    await_group_words GROUP N           True once input group GROUP (1 to 7) has N words
    group_word_count GROUP              words of an input group so far
    chip_register CORE INDEX, memory CORE ADDRESS   the chip's state (-1: never written)
    cell KIND LAYER ADDRESS             a "neuron", "weight" or "bias" cell: [kill, value], [] unwritten
    killed_pixels                       sensor pixels killed
    module_writes, actions              the chip module's register writes (flat) and actions
    set_ina226 ADDRESS REGISTER VALUE   what a power monitor's register reads
    emit_cluster WORDS, emit_atis WORDS words the monitor modules send the host
    monitor_register_pairs MODULE       register pairs a monitor module received (flat)
    hold_answers                        the kit's link endpoint to the host answers no read until
                                        answer_again (what the kit sends waits on it)
    answer_again                        every fault switch of the kit off
    unplug                              the kit is pulled out

Closing standard input closes the node, which closes the kits still open; it exits 0.
"""
import json
import sys

import ostrel
from ostrel import graph
from device_script import bind_streamer, fault_answer, tell_answer

emu = ostrel._emulation
VENDOR, PRODUCT = 0x04B4, 0x5BC1
MODULES = {"cluster": 3, "atis": 4}


def plug(serial):
    return emu.plug_fx3_board(VENDOR, PRODUCT, serial, 0)


def start_node(pub, pull, node_id, stream_endpoint):
    """(the node, its running stream graph, its output counter, the stream's endpoint), served as the
    docstring says."""
    node = ostrel.OstrelNode(pub, pull, node_id)
    counter = ostrel.EventCounterSink_fennic_event_output_event()
    node.serve("output_counter", counter)
    stream = graph.EventFilterGraph()
    first = stream.add_filter_node("FennicDvsToVantorConverter")
    streamer = stream.add_filter_node("VantorEventStreamer")
    stream.connect(first, streamer)
    stream_endpoint = bind_streamer(stream.get_node(streamer), stream_endpoint)
    stream.start()
    node.serve("stream", stream)
    return node, stream, counter, stream_endpoint


def answer(board, command, arguments):
    chip = board.chip()
    if command == "play":
        words, rate, repetitions, stamp = arguments
        return chip.play(words, rate, repetitions, stamp)
    if command == "emitted":
        return chip.words_emitted()
    if command == "await_group_words":
        return chip.await_group_words(arguments[0], arguments[1], 20000)
    if command == "group_word_count":
        return chip.group_word_count(arguments[0])
    if command == "chip_register":
        return chip.chip_register(*arguments)
    if command == "memory":
        return chip.memory(*arguments)
    if command == "cell":
        kind, layer, address = arguments
        return {"neuron": chip.neuron, "weight": chip.weight, "bias": chip.bias}[kind](layer, address)
    if command == "killed_pixels":
        return chip.killed_pixels()
    if command == "module_writes":
        return chip.module_register_writes()
    if command == "actions":
        return chip.actions()
    if command == "set_ina226":
        board.set_ina226_register(*arguments)
        return True
    if command == "emit_cluster":
        board.emit_cluster_words(arguments[0])
        return True
    if command == "emit_atis":
        board.emit_atis_words(arguments[0])
        return True
    if command == "monitor_register_pairs":
        return board.monitor_register_pairs(arguments[0])
    if command in ("hold_answers", "answer_again", "unplug"):
        return fault_answer(board, command)
    return "unknown command " + command


def main():
    node_id, pub, pull, stream_endpoint = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    boards = {serial: plug(serial) for serial in sys.argv[5:]}
    node, stream, _, stream_endpoint = start_node(pub, pull, node_id, stream_endpoint)
    print("ready", node.sender_endpoint(), node.receiver_endpoint(), stream_endpoint, flush=True)
    for line in sys.stdin:
        command, serial, *arguments = json.loads(line)
        tell_answer(answer(boards[serial], command, arguments))
    stream.stop()
    del node
    emu.unplug_all()


if __name__ == "__main__":
    main()
