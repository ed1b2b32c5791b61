"""Another client of a server, run as its own process (servers.OtherClient drives it):

    python other_client.py PUB PULL NODE_ID SERVER_ID

Mirrors the server's store, prints "open", then evaluates each line of its standard input as a
Python expression over `store` (the mirror): it prints "calling" before the call and then one of
"returned <JSON>", "raised <JSON text>" or "interrupted" (a KeyboardInterrupt during the call).
"""
import json
import signal
import sys

import ostrel
try:
    import ostrel_fixtures  # noqa: F401  (the proxy rules of the test servers' fixture types)
except ModuleNotFoundError:
    pass


def as_json(value):
    try:
        return json.dumps(value)
    except TypeError:
        return json.dumps(repr(value))


def main():
    pub, pull, node_id, server_id = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    # Started from a background job, Python inherits Ctrl-C ignored and installs no handler.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    ostrel.setup_local_node(pull, pub, node_id)
    ostrel.open_remote_node(server_id, "store")
    print("open", flush=True)
    for line in sys.stdin:
        print("calling", flush=True)
        try:
            result = eval(line, {"store": ostrel.store, "ostrel": ostrel})
        except KeyboardInterrupt:
            print("interrupted", flush=True)
        except Exception as error:  # its text goes to the test
            print("raised", json.dumps(str(error)), flush=True)
        else:
            print("returned", as_json(result), flush=True)
    ostrel.close_remote_node("store")


if __name__ == "__main__":
    main()
