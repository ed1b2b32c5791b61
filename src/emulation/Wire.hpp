#pragma once
// What the emulated devices read and write alike: little-endian fields, vendor request
// types, bytes in messages.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace emulation {

inline constexpr std::uint8_t VendorOut = 0x40; // vendor request, host to device, device recipient
inline constexpr std::uint8_t VendorIn = 0xC0;  // vendor request, device to host, device recipient

inline std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

inline std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

// A byte as "0xAB".
inline std::string hex(unsigned value)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[(value >> 4) & 0xF] + digits[value & 0xF];
}

} // namespace emulation
