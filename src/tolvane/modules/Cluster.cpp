/*
 * Queues the cluster module's route when constructed, sends its parameters and events through the
 * shared channel, and decodes the packets waiting in the inbox as 64-bit words.
 */
#include "tolvane/modules/Cluster.hpp"

namespace tolvane::modules::cluster {

Cluster::Cluster(int moduleId, PacketQueue& outgoing) : MonitorModule(moduleId, outgoing) { channel().sendRoute({64}); }

void Cluster::start(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t e,
                    std::uint32_t f)
{
    const auto lo = [](std::uint32_t w) { return static_cast<std::uint16_t>(w); };
    const auto hi = [](std::uint32_t w) { return static_cast<std::uint16_t>(w >> 16); };
    // Each word is split because a register holds 16 bits: a = 0x00012345 goes out as register 0 =
    // 0x2345, register 1 = 0x0001.
    const auto sent = channel().sendRegisterPairs({0, lo(a), 1, hi(a), 2, lo(b), 3, hi(b), 4, lo(c), 5, hi(c), 6,
                                                   lo(d), 7, hi(d), 8, lo(e), 9, hi(e), 10, lo(f), 11, hi(f)});
    channel().requireDelivered(sent, kestrum::rowOf<Cluster>("start"));
}

// Unlike start, does not wait for delivery: the result of the send is not looked at.
void Cluster::sendEvent(std::uint32_t a, std::uint32_t b) { channel().sendRawWords({a, b}); }

void Cluster::sendConfig(std::uint16_t address, std::uint16_t value)
{
    MonitorModule::sendConfig(address, value, kestrum::rowOf<Cluster>("sendConfig"));
}

std::vector<events::ClusterEvent> Cluster::read()
{
    std::vector<events::ClusterEvent> events;
    drain(8, [&](const std::uint8_t* bytes, std::size_t words) {
        for (std::size_t i = 0; i < words; ++i) {
            std::uint64_t word = 0;
            // Runs from byte 7 down so that byte 0 ends in the lowest bits.
            for (int b = 7; b >= 0; --b) word = word << 8 | bytes[i * 8 + b];
            events.push_back(events::decodeClusterEvent(word));
        }
    });
    return events;
}

} // namespace tolvane::modules::cluster
