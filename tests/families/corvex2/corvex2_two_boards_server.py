"""A device server program that opens, at its start, the corvex2 dev board it finds first:

    python corvex2_two_boards_server.py NODE_ID PUB PULL STREAM SERIAL SERIAL

Plugs an emulated corvex2 dev board per SERIAL, in that order (USB lists them so), starts
ostrel.OstrelNode and opens the first one plugged by its bus and address, as "Corvex2DevBoard".
STREAM is not used. Prints "ready <pub> <pull>", then answers each command line, a JSON list
["configurations", SERIAL], with a line "answer <JSON>": how many FPGA configurations that board's
module received in full. Closing standard input closes the node and the server exits 0.
"""
import json
import sys

import ostrel
from device_script import tell_answer

DEV_BOARD = (0x151F, 0x012B)


def main():
    node_id, pub, pull = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    boards = {serial: ostrel._emulation.plug_opal_kelly_module(*DEV_BOARD, serial) for serial in sys.argv[5:7]}
    node = ostrel.OstrelNode(pub, pull, node_id)
    first = boards[sys.argv[5]]
    node.open_corvex2_dev_board(first.bus_number(), first.device_address())
    print("ready", node.sender_endpoint(), node.receiver_endpoint(), flush=True)
    for line in sys.stdin:
        command, serial = json.loads(line)
        tell_answer(boards[serial].configuration_count() if command == "configurations" else "unknown " + command)
    del node


if __name__ == "__main__":
    main()
