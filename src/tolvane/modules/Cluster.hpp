#pragma once
// The cluster monitor module (module 3 on the dev kits): started with six parameters,
// fed events, and read as cluster events decoded from 64-bit monitor words.
#include <cstdint>
#include <vector>

#include "kestrum/meta/Meta.hpp"
#include "tolvane/modules/MonitorEvents.hpp"
#include "tolvane/modules/MonitorModule.hpp"

namespace tolvane::modules::cluster {

class Cluster : public MonitorModule {
public:
    // Queues the route packet.
    Cluster(int moduleId, PacketQueue& outgoing);

    // One register-pair packet: (2k, low half of word k), (2k + 1, high half) for k = 0 to 5.
    // Returns once it reached the board, as sendConfig does.
    void start(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t e,
               std::uint32_t f);
    // One raw packet of the two words.
    void sendEvent(std::uint32_t a, std::uint32_t b);
    void sendConfig(std::uint16_t address, std::uint16_t value);
    std::uint64_t droppedPackets() const { return MonitorModule::droppedPackets(); }
    // Every event that arrived since the last read, in order: one per whole 64-bit
    // little-endian word of the module's raw packets.
    std::vector<events::ClusterEvent> read();
};

} // namespace tolvane::modules::cluster

KESTRUM_MEMBERS(tolvane::modules::cluster::Cluster, "tolvane::modules::cluster::Cluster", (), ());
KESTRUM_FUNCTIONS(tolvane::modules::cluster::Cluster,
                  KESTRUM_WAITING_FUNCTION(start, "word0", "word1", "word2", "word3", "word4", "word5")
                      .documented("Sends the cluster module its six configuration words; returns once they reached "
                                  "the board."),
                  KESTRUM_FUNCTION(sendEvent, "word0", "word1"),
                  KESTRUM_WAITING_FUNCTION(sendConfig, "address", "value"),
                  KESTRUM_FUNCTION(read)
                      .documented("The cluster events that arrived since the last read, in order."),
                  KESTRUM_FUNCTION(droppedPackets)
                      .documented("Packets the module let go because its queue was full."));
