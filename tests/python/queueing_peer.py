"""A peer of a device server that speaks the node wire with pyzmq alone and reads none of its answers, run as its
own process so that a test can kill it with its calls queued (tests/python/wire_peers.py drives it):

    python queueing_peer.py PUB PULL NODE_ID OBJ_ID ROW

Subscribes as NODE_ID and prints "ready" once the server answers it; then each line "N" on standard input has it
send N calls of row ROW of object OBJ_ID (no arguments) and print "queued" once the server has taken them in: a
listing of the device controller sent after them is answered. Ends when standard input closes.
"""
import sys

from wire_peers import WirePeer


def main():
    pub, pull, node_id, obj_id, row = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    with WirePeer(pub, pull, node_id) as peer:
        print("ready", flush=True)
        for line in sys.stdin:
            for _ in range(int(line)):
                peer.send(obj_id, row)
            peer.taken_in()
            print("queued", flush=True)


if __name__ == "__main__":
    main()
