"""The device server with emulated mirel2 dev kits (chip-set id 4); see kit_server.py.

    python mirel2_kit_server.py NODE_ID PUB PULL STREAM [SERIAL[:CHIP_SET_ID] ...]
"""
import ostrel
from kit_server import Family, main

MIREL2 = Family(kit=(0x04B4, 0x5BC2, 4), converter="Mirel2DvsToVantorConverter",
                output_counter=ostrel.EventCounterSink_mirel2_event_output_event)

if __name__ == "__main__":
    main(MIREL2)
