#pragma once
// The packet words of the board link and the FPGA module interface, as the emulated
// FPGAs see them. Kept apart from the link itself, so that emulated chips include
// only this.
#include <cstddef>
#include <cstdint>
#include <span>

namespace emulation {

// The packet header word of the link.
namespace linkword {
inline constexpr std::uint32_t RawFormat = 0x0000;
inline constexpr std::uint32_t ExtendedFormat = 0x4000;
inline constexpr std::uint32_t RouteFormat = 0x8000;
inline constexpr std::uint32_t RegisterPairFormat = 0xC000;
inline constexpr unsigned ModuleCount = 64;

// payloadBytes is 1 to 256; the extended format carries a second copy of the length
// and its extension code.
std::uint32_t header(unsigned moduleId, std::uint32_t format, std::size_t payloadBytes, std::uint8_t extension = 0);
constexpr unsigned moduleId(std::uint32_t header) { return (header >> 8) & 0x3F; }
constexpr std::uint32_t format(std::uint32_t header) { return header & 0xC000; }
constexpr std::size_t payloadBytes(std::uint32_t header) { return (header & 0xFF) + 1; }
constexpr std::uint8_t extension(std::uint32_t header) { return static_cast<std::uint8_t>(header >> 24); }
// Words of the packet on the link, header included.
constexpr std::size_t packetWords(std::uint32_t header) { return (header & 0xFF) / 4 + 2; }
} // namespace linkword

class GpifLink;

// One FPGA module of the emulated board.
class FpgaModule {
public:
    virtual ~FpgaModule() = default;
    // A packet the host sent to this module (header word and payload bytes). Runs on
    // the host's writing thread with no lock of the link held, so it may answer at
    // once through link.sendToHost. What it throws is counted, not passed to the host.
    virtual void receive(std::uint32_t header, std::span<const std::uint8_t> payload, GpifLink& link) = 0;
};

} // namespace emulation
