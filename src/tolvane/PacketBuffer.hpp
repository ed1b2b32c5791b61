#pragma once
// One board-link packet in host memory: a 32-bit header naming the FPGA module and
// the packet format, and up to 256 payload bytes, padded to whole 32-bit words on
// the link. Buffers come from the process-wide pool (Tolvane.hpp) and go back to it
// when their owner lets them go.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>

namespace tolvane {

static_assert(std::endian::native == std::endian::little, "the board link is little-endian and copied word by word");

// Header bits 14-15, as the masked value.
enum class PktFmt : std::uint16_t {
    raw = 0x0000,           // module-specific words
    extended = 0x4000,      // content chosen by the extension code in bits 24-31
    route = 0x8000,         // sent to a module when its driver is made
    registerPairs = 0xC000, // (register address, value) pairs of 16-bit values
};

// Header bits 24-31 of an extended packet. What a code means depends on the module:
// several names share a value.
enum class HdrExtFmt : std::uint8_t {
    action = 0,
    chipInputWords = 1,
    registerWrite = 3,
    dacChannelWords = 3,
    registerReadRequest = 4,
    memoryWrite = 5,
    memoryReadRequest = 6,
    adcSample = 7,
    registerValues = 8,
    memoryValues = 9,
    probeReadRequest = 10,
    probeValues = 11,
    bistResults = 12,
    readoutValues = 13,
    i2c = 14,
};

inline constexpr std::size_t maxPayloadBytes = 256;
inline constexpr std::uint32_t formatMask = 0xC000;
inline constexpr std::uint8_t maxModuleId = 63;

struct PacketBuffer {
    std::uint64_t count = 0; // payload bytes used
    std::uint32_t header = 0;
    std::array<std::uint8_t, maxPayloadBytes> payload{};

    // The free payload space when n more bytes fit; std::length_error otherwise.
    std::uint64_t pushBackSizeCheck(std::uint64_t n) const;
    void setHeader(std::uint8_t moduleId, HdrExtFmt ext, PktFmt fmt);
    // Appends the low n bytes of value (n at most 8), least significant first. Nothing
    // is appended when the bytes do not fit.
    void push_back(std::uint64_t value, std::uint64_t n);
    // Writes the length into the header and zeroes the padding. An empty packet is
    // left as it is: it has nothing to finish and the writer drops it.
    void prepToSend();

    std::uint8_t moduleId() const { return static_cast<std::uint8_t>((header >> 8) & 0x3F); }
    PktFmt format() const { return static_cast<PktFmt>(header & formatMask); }
    HdrExtFmt extension() const { return static_cast<HdrExtFmt>(header >> 24); }
    // Words the packet occupies on the link, header included.
    std::size_t wireWords() const { return 1 + (count + 3) / 4; }

    // Header and payload as they travel: back to back, header first.
    std::uint8_t* wire() { return reinterpret_cast<std::uint8_t*>(this) + offsetof(PacketBuffer, header); }
    const std::uint8_t* wire() const
    {
        return reinterpret_cast<const std::uint8_t*>(this) + offsetof(PacketBuffer, header);
    }
};

static_assert(offsetof(PacketBuffer, payload) == offsetof(PacketBuffer, header) + 4,
              "header and payload are copied to and from the link as one run of words");
inline constexpr std::size_t maxPacketWords = 1 + maxPayloadBytes / 4;

// Header bytes, least significant first, then the count payload bytes, each as two
// lower-case hexadecimal digits and a blank; then a newline.
std::ostream& operator<<(std::ostream& out, const PacketBuffer& packet);

namespace detail {
// Gives a buffer back to the pool (Tolvane.cpp).
void returnToPool(PacketBuffer* packet) noexcept;
// Gives n buffers back under one hold of the pool's lock.
void returnToPool(PacketBuffer* const* packets, std::size_t n) noexcept;
} // namespace detail

// Letting a packet go returns it to the pool, wherever that happens.
struct ReturnToPool {
    void operator()(PacketBuffer* packet) const noexcept { detail::returnToPool(packet); }
};
using PacketBufferPtr = std::unique_ptr<PacketBuffer, ReturnToPool>;

} // namespace tolvane
