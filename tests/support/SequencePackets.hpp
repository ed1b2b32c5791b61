#pragma once
// Numbered link packets whose length, format and every payload byte follow from their
// number, so a receiver checks order and content without keeping what was sent.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "emulation/GpifLink.hpp"
#include "tolvane/PacketQueue.hpp"

namespace testsupport {

struct SequencePacket {
    std::uint32_t header;
    std::vector<std::uint8_t> payload;
};

inline constexpr unsigned SequenceModule = 2;

inline std::size_t sequenceLength(std::uint32_t n) { return 4 + (n * 37u) % 253u; } // 4 to 256 bytes
inline bool sequenceExtended(std::uint32_t n) { return n % 7 == 3; }

inline SequencePacket sequencePacket(std::uint32_t n)
{
    namespace lw = emulation::linkword;
    const std::size_t length = sequenceLength(n);
    SequencePacket packet{lw::header(SequenceModule, sequenceExtended(n) ? lw::ExtendedFormat : lw::RawFormat, length,
                                     sequenceExtended(n) ? 1 : 0),
                          std::vector<std::uint8_t>(length)};
    std::memcpy(packet.payload.data(), &n, 4);
    for (std::size_t i = 4; i < length; ++i) packet.payload[i] = static_cast<std::uint8_t>(n * 3 + i);
    return packet;
}

// The number of a received packet when header and payload are exactly those of its
// number; nothing otherwise.
inline std::optional<std::uint32_t> sequenceNumber(std::uint32_t header, const std::uint8_t* payload, std::size_t count)
{
    if (count < 4) return std::nullopt;
    std::uint32_t n;
    std::memcpy(&n, payload, 4);
    const auto expected = sequencePacket(n);
    if (header != expected.header || count != expected.payload.size()) return std::nullopt;
    if (std::memcmp(payload, expected.payload.data(), count) != 0) return std::nullopt;
    return n;
}

// A module of the emulated FPGA that counts the packets the host sends it and checks
// their order and content.
struct SequenceChecker : emulation::FpgaModule {
    std::mutex mutex;
    std::uint32_t next = 0;
    std::uint64_t bad = 0;
    void receive(std::uint32_t header, std::span<const std::uint8_t> payload, emulation::GpifLink&) override
    {
        std::lock_guard lock(mutex);
        const auto n = sequenceNumber(header, payload.data(), payload.size());
        if (n && *n == next) ++next;
        else ++bad;
    }
    std::uint32_t received()
    {
        std::lock_guard lock(mutex);
        return next;
    }
};

// Appends packets first to first + count - 1 to a board's words, a few at a time.
inline emulation::GpifLink::Source sequenceSource(std::uint32_t first, std::uint32_t count)
{
    return [next = first, end = first + count](std::vector<std::uint32_t>& words) mutable {
        if (next == end) return false;
        for (int k = 0; k < 64 && next != end; ++k, ++next) {
            const auto packet = sequencePacket(next);
            words.push_back(packet.header);
            const std::size_t at = words.size();
            words.resize(at + (packet.payload.size() + 3) / 4, 0);
            std::memcpy(words.data() + at, packet.payload.data(), packet.payload.size());
        }
        return true;
    };
}

// Drains a module queue, checking that packets come whole, in order and with their content.
struct ReceivedSequence {
    std::uint32_t next = 0;
    std::uint64_t bad = 0;
    std::vector<std::uint32_t> numbers; // kept when asked for

    void drain(tolvane::PacketQueue& queue, bool keep = false)
    {
        while (auto packet = queue.dequeue()) {
            const auto& p = **packet;
            const auto n = sequenceNumber(p.header, p.payload.data(), p.count);
            if (!n) ++bad;
            else if (keep) numbers.push_back(*n);
            else if (*n == next) ++next;
            else ++bad;
        }
    }
};

} // namespace testsupport
