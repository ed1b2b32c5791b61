/*
 * Builds event packets, either from typed events or from the raw bytes of polarity events. The
 * typed constructors work out the header counts from the events they are given, and the base
 * constructor checks those counts. fromBytes decodes first and then goes through the same
 * constructor, so both ways meet the same checks.
 */
#include "caer/CaerEvents.hpp"

#include <stdexcept>
#include <string>

namespace libcaer::events {

EventPacket::EventPacket(std::int16_t eventType, std::int16_t eventSource, std::int32_t eventSize,
                         std::int32_t eventNumber, std::int32_t eventValid, std::int32_t eventTSOverflow)
    : eventType_(eventType), eventSource_(eventSource), eventSize_(eventSize), eventNumber_(eventNumber),
      eventValid_(eventValid), eventTSOverflow_(eventTSOverflow)
{
    // An empty packet, 0 events and 0 valid, passes; 5 events with 6 valid throws.
    if (eventNumber < 0 || eventValid < 0 || eventValid > eventNumber)
        throw std::invalid_argument("event packet counts out of range: " + std::to_string(eventNumber) + " events, " +
                                    std::to_string(eventValid) + " valid");
}

namespace {
std::int32_t countValid(const std::vector<PolarityEvent>& events)
{
    std::int32_t valid = 0;
    for (const auto& e : events) valid += e.isValid() ? 1 : 0;
    return valid;
}

std::int32_t eventCount(std::size_t n)
{
    if (n > static_cast<std::size_t>(INT32_MAX)) throw std::invalid_argument("too many events for one packet");
    return static_cast<std::int32_t>(n);
}

// Assembles the value byte by byte, so host byte order and alignment do not matter: 01 02 00 00
// gives 513. The casts come before the shifts because a byte of 0x80 or more, promoted to int,
// would reach the sign bit when shifted by 24.
std::uint32_t littleEndian32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
} // namespace

// Bases are initialised before members, so both counts are taken while events is still full; the
// move comes after.
PolarityEventPacket::PolarityEventPacket(std::vector<PolarityEvent> events, std::int16_t eventSource,
                                         std::int32_t eventTSOverflow)
    : EventPacket(POLARITY_EVENT, eventSource, static_cast<std::int32_t>(EventBytes), eventCount(events.size()),
                  countValid(events), eventTSOverflow),
      events_(std::move(events))
{
}

std::unique_ptr<PolarityEventPacket> PolarityEventPacket::fromBytes(std::span<const std::uint8_t> bytes,
                                                                    std::int16_t eventSource,
                                                                    std::int32_t eventTSOverflow)
{
    // 20 bytes leave a remainder of 4 and throw; no bytes at all make an empty packet.
    if (bytes.size() % EventBytes != 0)
        throw std::invalid_argument("polarity events are " + std::to_string(EventBytes) + " bytes each; " +
                                    std::to_string(bytes.size()) + " bytes hold no whole number of them");
    std::vector<PolarityEvent> events(bytes.size() / EventBytes);
    for (std::size_t i = 0; i < events.size(); ++i) {
        // With 24 bytes there are 3 events; the last starts at byte 16 and its timestamp at byte
        // 20.
        const std::uint8_t* at = bytes.data() + i * EventBytes;
        events[i].data = littleEndian32(at);
        events[i].timestamp = static_cast<std::int32_t>(littleEndian32(at + 4));
    }
    return std::make_unique<PolarityEventPacket>(std::move(events), eventSource, eventTSOverflow);
}

// Spike events have no valid mark here, so all of them count as valid.
SpikeEventPacket::SpikeEventPacket(std::vector<SpikeEvent> events, std::int16_t eventSource,
                                   std::int32_t eventTSOverflow)
    : EventPacket(SPIKE_EVENT, eventSource, static_cast<std::int32_t>(EventBytes), eventCount(events.size()),
                  eventCount(events.size()), eventTSOverflow),
      events_(std::move(events))
{
}

// Null entries are kept, so whoever iterates has to test each pointer.
EventPacketContainer::EventPacketContainer(std::vector<std::shared_ptr<EventPacket>> packets)
    : packets_(std::move(packets))
{
}

} // namespace libcaer::events
