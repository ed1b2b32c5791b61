/*
 * Fills a packet in host memory, finishes its header and prints it as hex. A writer calls
 * setHeader, then push_back, then prepToSend, which derives the length fields from count.
 * setHeader assigns the whole header word, so calling it after prepToSend wipes the length.
 */
#include "tolvane/PacketBuffer.hpp"

#include <algorithm>
#include <iomanip>
#include <ostream>
#include <stdexcept>

namespace tolvane {

namespace {
[[noreturn]] void throwTooLong() { throw std::length_error("Attempt to exceed max size of Tolvane packet."); }
} // namespace

std::uint64_t PacketBuffer::pushBackSizeCheck(std::uint64_t n) const
{
    // The min keeps the subtraction from wrapping to a huge value should count, a public field,
    // stand above 256.
    const std::uint64_t space = maxPayloadBytes - std::min<std::uint64_t>(count, maxPayloadBytes);
    if (n > space) throwTooLong();
    return space;
}

void PacketBuffer::setHeader(std::uint8_t moduleId, HdrExtFmt ext, PktFmt fmt)
{
    const auto format = static_cast<std::uint32_t>(fmt) & formatMask;
    header = format | (std::uint32_t(moduleId) & 0x3F) << 8;
    if (fmt == PktFmt::extended) header |= std::uint32_t(static_cast<std::uint8_t>(ext)) << 24;
}

void PacketBuffer::push_back(std::uint64_t value, std::uint64_t n)
{
    if (n > 8) throw std::invalid_argument("A Tolvane packet value has at most 8 bytes.");
    pushBackSizeCheck(n);
    // push_back(0x1234, 2) stores 0x34, then 0x12. With n at most 8 the shift stays at 56 or less,
    // within the 64-bit value.
    for (std::uint64_t i = 0; i < n; ++i) payload[count + i] = static_cast<std::uint8_t>(value >> (8 * i));
    count += n;
}

void PacketBuffer::prepToSend()
{
    if (count == 0) return;
    if (count > maxPayloadBytes) throwTooLong();
    const auto length = static_cast<std::uint32_t>(count - 1);
    // Stored as count - 1 so that a full 256 bytes fit the eight bits, as 0xFF.
    header = (header & 0xFF00FF00u) | length;
    if ((header & formatMask) == static_cast<std::uint32_t>(PktFmt::extended)) header |= length << 16;
    // With 5 bytes used, bytes 5 to 7 are zeroed, so no old contents travel.
    std::fill(payload.begin() + count, payload.begin() + std::min<std::size_t>((count + 3) / 4 * 4, maxPayloadBytes),
              std::uint8_t{0});
}

std::ostream& operator<<(std::ostream& out, const PacketBuffer& packet)
{
    const auto bytes = std::min<std::uint64_t>(packet.count, maxPayloadBytes);
    out << std::hex << std::setfill('0');
    for (int i = 0; i < 4; ++i) out << std::setw(2) << ((packet.header >> (8 * i)) & 0xFF) << ' ';
    for (std::uint64_t i = 0; i < bytes; ++i) out << std::setw(2) << unsigned(packet.payload[i]) << ' ';
    out << std::dec << std::setfill(' ') << '\n';
    return out;
}

} // namespace tolvane
