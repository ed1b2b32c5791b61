"""The device server of the corvex2 boards, run as its own process the way users run one:

    python corvex2_server.py NODE_ID PUB PULL STREAM [STACK_CHIPS]

Plugs in an emulated corvex2 dev board and an emulated stack, starts ostrel.OstrelNode
with its PUB socket on PUB and its PULL socket on PULL, and opens both boards itself with
the plugs' bus and address (the stack with STACK_CHIPS chips, 2 unless given): clients
cannot, the node is not a store element of its own. STREAM is not used. What the node
writes to its standard error (validation reports) is kept.

Prints "ready <pub> <pull>", then answers each command line on standard input, a JSON
list [command, board, arguments...] with board "dev" or "stack", with a line
"answer <JSON>":

    stderr             what the process wrote to its standard error so far
    open_again         opens a second board of that kind; the error text, or None
    configurations     FPGA configurations the board's module received in full
    silence_wire_ins   from now on the module answers no wire-in update (each waits out its time-out)
    clear_faults       the module answers every transfer again
    unplug             the board's module is unplugged (transfers in flight end, later ones fail)
    any other command  that method of the board's emulated FPGA (board.chip()), e.g.
                       word_counts, cam CHIP CORE NEURON SYNAPSE, send_output_words WORDS

Closing standard input closes the node, which closes the boards, and the server exits 0.
"""
import os
import sys
import tempfile

import ostrel
from device_script import tell_answer

emu = ostrel._emulation
DEV_BOARD, STACK = (0x151F, 0x012B), (0x151F, 0x0130)
WIRE_IN_REQUEST = 0xC2


def main():
    node_id, pub, pull = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    chips = int(sys.argv[5]) if len(sys.argv) > 5 else 2
    # The node's C++ reports go to file descriptor 2: kept for the stderr command.
    errors = tempfile.TemporaryFile()
    os.dup2(errors.fileno(), 2)
    boards = {"dev": emu.plug_opal_kelly_module(*DEV_BOARD, "CVX2-DEV"),
              "stack": emu.plug_opal_kelly_module(*STACK, "CVX2-STACK")}
    node = ostrel.OstrelNode(pub, pull, node_id)
    node.open_corvex2_dev_board(boards["dev"].bus_number(), boards["dev"].device_address())
    node.open_corvex2_stack(boards["stack"].bus_number(), boards["stack"].device_address(), chips)
    print("ready", node.sender_endpoint(), node.receiver_endpoint(), flush=True)

    def answer(command, board, arguments):
        if command == "stderr":
            errors.seek(0)
            return errors.read().decode()
        if command == "open_again":
            plug = boards[board]
            try:
                if board == "dev":
                    node.open_corvex2_dev_board(plug.bus_number(), plug.device_address())
                else:
                    node.open_corvex2_stack(plug.bus_number(), plug.device_address(), 1)
            except RuntimeError as error:
                return str(error)
            return None
        if command == "configurations":
            return boards[board].configuration_count()
        if command == "silence_wire_ins":
            return boards[board].set_control_fault(WIRE_IN_REQUEST, -1, emu.Fault.silence, 0, -1)
        if command == "clear_faults":
            return boards[board].clear_faults()
        if command == "unplug":
            boards[board].unplug()
            return True
        return getattr(boards[board].chip(), command)(*arguments)

    import json
    for line in sys.stdin:
        command, board, *arguments = json.loads(line)
        tell_answer(answer(command, board, arguments))
    del node
    emu.unplug_all()


if __name__ == "__main__":
    main()
