/*
 * Routes the ATIS module's packets on construction, then turns configuration calls into register
 * writes and the raw packets waiting in the inbox into events.
 */
#include "tolvane/modules/AtisModule.hpp"

namespace tolvane::modules::atismodule {

AtisModule::AtisModule(int moduleId, PacketQueue& outgoing) : MonitorModule(moduleId, outgoing)
{
    channel().sendRoute({64, 257});
}

void AtisModule::sendConfig(std::uint16_t address, std::uint16_t value)
{
    MonitorModule::sendConfig(address, value, kestrum::rowOf<AtisModule>("sendConfig"));
}

std::vector<events::AtisEvent> AtisModule::read()
{
    std::vector<events::AtisEvent> events;
    drain(4, [&](const std::uint8_t* bytes, std::size_t words) {
        for (std::size_t i = 0; i < words; ++i) {
            const std::uint8_t* w = bytes + i * 4;
            // Byte 0 is the lowest: bytes 07 08 00 00 give 0x0807, decoded as polarity 1, x 3, y
            // 2.
            events.push_back(events::decodeAtisEvent(std::uint32_t(w[0]) | std::uint32_t(w[1]) << 8 |
                                                     std::uint32_t(w[2]) << 16 | std::uint32_t(w[3]) << 24));
        }
    });
    return events;
}

} // namespace tolvane::modules::atismodule
