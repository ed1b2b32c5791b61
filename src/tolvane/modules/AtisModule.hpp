#pragma once
// The ATIS monitor module (module 4 on the dev kits): configured by register pairs and
// read as ATIS events decoded from 32-bit monitor words.
#include <cstdint>
#include <vector>

#include "kestrum/meta/Meta.hpp"
#include "tolvane/modules/MonitorEvents.hpp"
#include "tolvane/modules/MonitorModule.hpp"

namespace tolvane::modules::atismodule {

class AtisModule : public MonitorModule {
public:
    // Queues the route packet (64 and 257).
    AtisModule(int moduleId, PacketQueue& outgoing);

    void sendConfig(std::uint16_t address, std::uint16_t value);
    std::uint64_t droppedPackets() const { return MonitorModule::droppedPackets(); }
    // Every event that arrived since the last read, in order: one per 32-bit
    // little-endian word of the module's raw packets.
    std::vector<events::AtisEvent> read();
};

} // namespace tolvane::modules::atismodule

KESTRUM_MEMBERS(tolvane::modules::atismodule::AtisModule, "tolvane::modules::atismodule::AtisModule", (), ());
KESTRUM_FUNCTIONS(tolvane::modules::atismodule::AtisModule, KESTRUM_WAITING_FUNCTION(sendConfig, "address", "value"),
                  KESTRUM_FUNCTION(read)
                      .documented("The ATIS events that arrived since the last read, in order."),
                  KESTRUM_FUNCTION(droppedPackets)
                      .documented("Packets the module let go because its queue was full."));
