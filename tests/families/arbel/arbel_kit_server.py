"""The device server with emulated arbel dev kits (chip-set id 5); see kit_server.py.

    python arbel_kit_server.py NODE_ID PUB PULL STREAM [SERIAL[:CHIP_SET_ID] ...]

Beside the output counter, the graph and the stream (the chip's spikes to the visualiser), it
serves "neuron_states", a neuron-state sink its clients wire a kit's model into. The chip's own
records are asked for with ["chip", SERIAL, METHOD, ARGUMENTS...].
"""
import ostrel
from kit_server import Family, main

ARBEL = Family(kit=(0x04B4, 0x5BC2, 5), converter="ArbelSpikeToVantorConverter",
               output_counter=ostrel.EventCounterSink_arbel_event_output_event,
               served=lambda: {"neuron_states": ostrel.arbel.NeuronStateSinkNode()})

if __name__ == "__main__":
    main(ARBEL)
