"""A device server for the tests, run as its own process the way users run one.

    python device_server.py NODE_ID [SERIAL ...]

Plugs in one emulated test board (an FX3 board whose daughter board reports the test
board's chip-set id) per serial number, starts ostrel.OstrelNode on ports of the
system's choice, prints "ready <pub endpoint> <pull endpoint>" and serves until its
standard input closes. Then it closes the node, which closes the boards still open,
and exits 0.
"""
import sys

import ostrel
import ostrel_fixtures  # noqa: F401  (the test board type)

TEST_BOARD_IDS = (0x04B4, 0x5BC2)
TEST_BOARD_CHIP_SET_ID = 0x7E


def main():
    node_id = int(sys.argv[1])
    for serial in sys.argv[2:]:
        ostrel._emulation.plug_fx3_board(*TEST_BOARD_IDS, serial, TEST_BOARD_CHIP_SET_ID)
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", node_id)
    print("ready", node.sender_endpoint(), node.receiver_endpoint(), flush=True)
    sys.stdin.read()
    del node
    ostrel._emulation.unplug_all()


if __name__ == "__main__":
    main()
