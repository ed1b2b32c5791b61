"""A client of a server whose threads call one expression, run as its own process
(servers.CallingClient drives it):

    python calling_client.py PUB PULL NODE_ID SERVER_ID THREADS ONCE

Mirrors the server's store and prints "open"; then reads one line, an expression over `store`
(the mirror), `i` (the call's number on its thread, from 0) and `t` (the thread's number), and
starts THREADS threads that each evaluate it over and over until standard input closes, or (ONCE
1) one time each. Each call that ends prints a line "returned <seconds> <ended> <t> <JSON value>"
(a value JSON cannot hold as its repr) or "raised <seconds> <ended> <t> <JSON text>", <ended> the
time.monotonic() when it ended (one clock for every process of the machine) and <t> its thread's
number. When standard input closes the process ends at once, calls under way or not.
"""
import json
import os
import sys
import threading
import time

import ostrel
from other_client import as_json  # with it, the proxy rules of the test servers' fixture types


def main():
    pub, pull, node_id, server_id = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    threads, once = int(sys.argv[5]), sys.argv[6] == "1"
    ostrel.setup_local_node(pull, pub, node_id)
    ostrel.open_remote_node(server_id, "store")
    print("open", flush=True)
    code = compile(sys.stdin.readline(), "expression", "eval")
    printing = threading.Lock()

    def calls(t):
        i = 0
        while True:
            start = time.monotonic()
            try:
                value = eval(code, {"store": ostrel.store, "ostrel": ostrel, "i": i, "t": t})
                word, text = "returned", as_json(value)
            except Exception as error:  # its text goes to the test
                word, text = "raised", json.dumps(str(error))
            ended = time.monotonic()
            line = "%s %.4f %.6f %d %s" % (word, ended - start, ended, t, text)
            with printing:
                print(line, flush=True)
            i += 1
            if once:
                return

    for t in range(threads):
        threading.Thread(target=calls, args=(t,), daemon=True).start()
    sys.stdin.read()
    # The calls still waiting end with the process, as when a client is killed.
    os._exit(0)


if __name__ == "__main__":
    main()
