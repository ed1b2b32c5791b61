"""A server that holds a neuron-state sink, run as its own process:

    python arbel_states_server.py NODE_ID PUB PULL STREAM

Serves "states" (an arbel.NeuronStateSinkNode) fed by a source node of this process. Prints
"ready <pub> <pull>", then answers each command line, a JSON list [command, serial,
arguments...], with a line "answer <JSON>":

    feed EVENTS    writes one batch into the sink: each event [name, fields...], where name is
                   "Readout" (values, timestamp), "Spike" (neuron, timestamp) or
                   "MembranePotential" (neuron, value); answers true
"""
import sys

import ostrel
import ostrel_fixtures
from device_script import serve
from ostrel.arbel import event as ev

states = ostrel.arbel.NeuronStateSinkNode()
source = ostrel.BasicSourceNode_arbel_event_output_event()
assert source.add_destination(states.get_input_channel())


def event(name, *fields):
    if name == "Readout":
        return ostrel_fixtures.fixtures.ArbelReadouts().readout(*fields)[0]
    made = getattr(ev, name)()
    made.neuron_id, second = fields
    if name == "Spike":
        made.timestamp = second
    else:
        made.value = second
    return made


def answer(command, serial, arguments):
    if command == "feed":
        source.write([event(*e) for e in arguments[0]])
        return True
    raise ValueError(command)


if __name__ == "__main__":
    node_id, pub, pull, stream = sys.argv[1:5]
    serve(int(node_id), pub, pull, stream, None, {"states": states}, answer)
