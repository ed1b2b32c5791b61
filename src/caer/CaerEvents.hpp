#pragma once
// Event packets of the camera library: a container per get, holding packets of one
// event type each. The polarity and spike packets have a typed form here; packets of
// other types carry their header only (the drivers drop them).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace libcaer::events {

// Event types as the library numbers them.
inline constexpr std::int16_t SPECIAL_EVENT = 0;
inline constexpr std::int16_t POLARITY_EVENT = 1;
inline constexpr std::int16_t FRAME_EVENT = 2;
inline constexpr std::int16_t IMU6_EVENT = 3;
inline constexpr std::int16_t SPIKE_EVENT = 12;

class EventPacket {
public:
    EventPacket(std::int16_t eventType, std::int16_t eventSource, std::int32_t eventSize, std::int32_t eventNumber,
                std::int32_t eventValid, std::int32_t eventTSOverflow);
    virtual ~EventPacket() = default;

    std::int16_t getEventType() const { return eventType_; }
    // Events in the packet, valid or not.
    std::int32_t getEventNumber() const { return eventNumber_; }
    std::int32_t getEventTSOverflow() const { return eventTSOverflow_; }

private:
    std::int16_t eventType_;
    std::int16_t eventSource_;
    std::int32_t eventSize_;
    std::int32_t eventNumber_;
    std::int32_t eventValid_;
    std::int32_t eventTSOverflow_;
};

// One polarity event as the camera sends it: a 32-bit data word (bit 0 valid mark,
// bit 1 polarity, bits 2 to 16 y, bits 17 to 31 x) and a 32-bit timestamp.
struct PolarityEvent {
    std::uint32_t data = 0;
    std::int32_t timestamp = 0;

    bool isValid() const { return (data & 1u) != 0; }
    bool getPolarity() const { return ((data >> 1) & 1u) != 0; }
    std::uint16_t getY() const { return static_cast<std::uint16_t>((data >> 2) & 0x7FFFu); }
    std::uint16_t getX() const { return static_cast<std::uint16_t>(data >> 17); }
    std::int32_t getTimestamp() const { return timestamp; }
};
static_assert(sizeof(PolarityEvent) == 8);

class PolarityEventPacket final : public EventPacket {
public:
    // Bytes per event on the wire: data word, then timestamp, each little-endian.
    static constexpr std::size_t EventBytes = 8;

    PolarityEventPacket(std::vector<PolarityEvent> events, std::int16_t eventSource, std::int32_t eventTSOverflow);
    // From the bytes the camera sent; throws std::invalid_argument unless they hold
    // whole events.
    static std::unique_ptr<PolarityEventPacket> fromBytes(std::span<const std::uint8_t> bytes,
                                                          std::int16_t eventSource = 1,
                                                          std::int32_t eventTSOverflow = 0);

    // Unchecked: index below getEventNumber().
    const PolarityEvent& operator[](std::size_t index) const { return events_[index]; }

    const PolarityEvent* begin() const { return events_.data(); }
    const PolarityEvent* end() const { return events_.data() + events_.size(); }

private:
    std::vector<PolarityEvent> events_;
};

// One spike event of a corvex board: a 32-bit data word (read by the board's driver)
// and a 32-bit timestamp; the packet's overflow counter extends the timestamp.
struct SpikeEvent {
    std::uint32_t data = 0;
    std::int32_t timestamp = 0;
};
static_assert(sizeof(SpikeEvent) == 8);

class SpikeEventPacket final : public EventPacket {
public:
    static constexpr std::size_t EventBytes = 8;

    SpikeEventPacket(std::vector<SpikeEvent> events, std::int16_t eventSource, std::int32_t eventTSOverflow);

    // Unchecked: index below getEventNumber().
    const SpikeEvent& operator[](std::size_t index) const { return events_[index]; }
    const SpikeEvent* begin() const { return events_.data(); }
    const SpikeEvent* end() const { return events_.data() + events_.size(); }

private:
    std::vector<SpikeEvent> events_;
};

// What one get hands over: packets in the library's order, some of them absent.
class EventPacketContainer {
public:
    EventPacketContainer() = default;
    explicit EventPacketContainer(std::vector<std::shared_ptr<EventPacket>> packets);

    void addEventPacket(std::shared_ptr<EventPacket> packet) { packets_.push_back(std::move(packet)); }

    auto begin() const { return packets_.begin(); }
    auto end() const { return packets_.end(); }

private:
    std::vector<std::shared_ptr<EventPacket>> packets_;
};

} // namespace libcaer::events
