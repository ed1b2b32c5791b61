#pragma once
// What both corvex2 Opal Kelly boards share: the packets they send to the FPGA's corvex2
// logic (module 1) and calibration DAC (module 2), the read-outs they keep, and the
// bounded queues of what the FPGA reports. Everything is refused before it is sent
// when it does not fit its field; nothing received is read past its length.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "boards/common/OkBoard.hpp"
#include "corvex2/Corvex2Enums.hpp"
#include "tolvane/ModuleChannel.hpp"
#include "tolvane/PacketQueue.hpp"

namespace corvex2 {

inline constexpr std::uint8_t Corvex2ModuleId = 1;
inline constexpr std::uint8_t CalibrationDacModuleId = 2;
// Type bytes of the raw packets the FPGA sends.
inline constexpr std::uint8_t SadcPacketType = 7;
inline constexpr std::uint8_t ErrorPacketType = 32;
inline constexpr std::uint8_t FiringRatePacketType = 170;
// Extension codes of the extended packets the host sends.
inline constexpr std::uint8_t ResetExtension = 0;
inline constexpr std::uint8_t RawWordExtension = 1;
inline constexpr std::uint8_t CalibrationDacExtension = 3;
// The SADC period is counted in cycles of this many per millisecond.
inline constexpr double SadcCyclesPerMs = 100800.0;
// Words of a SADC sample or firing rate packet.
inline constexpr std::size_t MeasurementWords = 64;

// Latest values of N channels, written by the link thread and read by callers.
template <std::size_t N>
class RateArray {
public:
    RateArray() = default;
    RateArray(const RateArray& other) : values(other.get()) {}
    RateArray& operator=(const RateArray& other)
    {
        if (this != &other) {
            const auto copy = other.get();
            std::lock_guard lock(mutex);
            values = copy;
        }
        return *this;
    }

    void set(const std::uint32_t* words)
    {
        std::lock_guard lock(mutex);
        std::copy(words, words + N, values.begin());
    }
    // n words from index `first` on; the caller keeps first + n within N.
    void setRange(std::size_t first, const std::uint32_t* words, std::size_t n)
    {
        std::lock_guard lock(mutex);
        std::copy(words, words + n, values.begin() + static_cast<std::ptrdiff_t>(first));
    }
    std::array<std::uint32_t, N> get() const
    {
        std::lock_guard lock(mutex);
        return values;
    }
    // std::out_of_range "array::at" past the last channel.
    std::uint32_t at(std::size_t index) const
    {
        std::lock_guard lock(mutex);
        return values.at(index);
    }

private:
    mutable std::mutex mutex;
    std::array<std::uint32_t, N> values{};
};

// How many packets the board keeps unread at most.
struct Corvex2QueueBounds {
    std::size_t outputPackets = tolvane::Inbox::defaultBound;
    std::size_t errorPackets = 4096;
};

// What the board let go of what its FPGA sent, by reason.
struct Corvex2ReceiveCounts {
    std::uint64_t outputPacketsDropped = 0; // the output queue was full
    std::uint64_t errorPacketsDropped = 0;  // the error queue was full
    std::uint64_t shortOutputParts = 0;     // trailing bytes of an output packet short of a word
    std::uint64_t shortMeasurements = 0;    // SADC or firing rate packets not holding 64 words
    std::uint64_t badChipPackets = 0;       // measurements of a chip the board does not drive
    std::uint64_t unknownPackets = 0;       // raw packets of another type byte
    std::uint64_t outputWordsDropped = 0;   // carried by the output packets dropped
    std::uint64_t errorEventsDropped = 0;   // carried by the error packets dropped
};

// The output packets waiting for outputRead. A packet let go counts its words as a read
// would: its whole words, and a trailing part short of a word as one, as a read counts
// it among the short output parts.
class Corvex2OutputQueue : public tolvane::Inbox {
public:
    explicit Corvex2OutputQueue(std::size_t bound) : Inbox(bound, &words) {}

    std::uint64_t droppedWords() const { return droppedPayload(); }

private:
    static std::uint64_t words(const tolvane::PacketBuffer& packet) { return (payloadBytes(packet) + 3) / 4; }
};

class Corvex2ErrorQueue {
public:
    // A packet let go counts the whole events it held, as a read would give them.
    Corvex2ErrorQueue(std::size_t bytesPerEvent, std::size_t bound)
        : packets(bound,
                  [bytesPerEvent](const tolvane::PacketBuffer& packet) {
                      return tolvane::PacketQueue::payloadBytes(packet) / bytesPerEvent;
                  }),
          bytesPerEvent(bytesPerEvent)
    {
    }

    void add(tolvane::PacketBufferPtr packet) { packets.enqueue(std::move(packet)); }
    // The events of the oldest waiting packet, replacing `events`; false when none waits.
    bool getErrorEvents(std::vector<std::uint64_t>& events);
    void clear() { packets.clear(); }
    std::uint64_t dropped() const { return packets.dropped(); }
    std::uint64_t droppedEvents() const { return packets.droppedPayload(); }

private:
    tolvane::Inbox packets;
    const std::size_t bytesPerEvent;
};

// The counters the link thread writes while callers read them.
struct Corvex2Counters {
    std::atomic<std::uint64_t> shortOutputParts{0};
    std::atomic<std::uint64_t> shortMeasurements{0};
    std::atomic<std::uint64_t> badChipPackets{0};
    std::atomic<std::uint64_t> unknownPackets{0};
};

// std::invalid_argument naming the value when it names no enumerator.
void checkBusId(BusId bus);
void checkResetType(ResetType type);
void checkModuleConfig(Corvex2ModuleConfigGroup group, Corvex2ModuleConfigName name);
// std::invalid_argument with the condition when the event words do not come in pairs.
void checkEventPairs(const std::vector<std::uint32_t>& events);
// std::invalid_argument when a device word has bits above 39.
void checkDeviceWords(const std::vector<std::uint64_t>& words);

// Finishes the packet and queues it for the board's link; returns at once, and never
// raises: a full queue drops the packet and counts it. Event words go this way: a stream
// does not wait for each batch.
inline void queueOrDrop(boards::common::OkBoard& board, tolvane::PacketBufferPtr packet)
{
    packet->prepToSend();
    board.outgoingQueue().enqueue(std::move(packet));
}
// Finishes the packet and queues it through the module's channel, which raises when the
// queue is full; the tickets let the call answer for it.
inline tolvane::Tickets queueOrRaise(const tolvane::ModuleChannel& module, tolvane::PacketBufferPtr packet)
{
    packet->prepToSend();
    return module.send(std::move(packet));
}

// Configures the FPGA from the bit file and brings the link up: false, with the link
// stopped, when loading fails or the reset wire takes no pulse in the board's tries.
bool configureOpalKellyCommon(boards::common::OkBoard& board, const std::string& bitFile);
// One pulse of the FPGA logic's reset; a running link is stopped for it and restarted.
bool resetFpgaCommon(boards::common::OkBoard& board);
// These queue their packets to module 1 and answer their tickets; the board's call waits
// for them (tolvane::ModuleChannel::requireDelivered).
tolvane::Tickets sendResetCommon(const tolvane::ModuleChannel& module, ResetType type, std::uint8_t code,
                                 std::uint8_t chipMask);
tolvane::Tickets sendModuleConfigPacketCommon(const tolvane::ModuleChannel& module, Corvex2ModuleConfigGroup group,
                                              Corvex2ModuleConfigName name, std::uint16_t value);
// The period actually set, its packets' tickets added to `sent`. std::invalid_argument for
// a period that is not finite, negative, or longer than 32 bits of cycles; nothing is
// sent then.
double setSadcSamplePeriodCommon_ms(const tolvane::ModuleChannel& module, double period_ms, tolvane::Tickets& sent);
// The words of the oldest output packet, or none.
std::vector<std::uint32_t> outputReadCommon(tolvane::PacketQueue& outputs, Corvex2Counters& counters);
std::vector<std::uint64_t> getErrorEventsCommon(Corvex2ErrorQueue& queue);
// Device words in slots of slotBytes (5 or 6), each word ORed with tag << 40.
tolvane::Tickets sendRawWordsCommon(const tolvane::ModuleChannel& module, const std::vector<std::uint64_t>& words,
                                    std::size_t slotBytes, std::uint64_t tag);
// Event word pairs, the first word of each pair made by `first`.
template <class First>
void sendEventWordsCommon(boards::common::OkBoard& board, const std::vector<std::uint32_t>& words, First first)
{
    for (std::size_t i = 0; i < words.size();) {
        auto packet = tolvane::Tolvane::getRawPacketBuffer(Corvex2ModuleId, tolvane::HdrExtFmt::action,
                                                           tolvane::PktFmt::raw);
        for (; i + 1 < words.size() && packet->count <= 248; i += 2) {
            packet->push_back(first(words[i]), 4);
            packet->push_back(words[i + 1], 4);
        }
        queueOrDrop(board, std::move(packet));
    }
}

} // namespace corvex2
