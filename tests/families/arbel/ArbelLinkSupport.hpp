#pragma once
// Helpers of the arbel link tests: the packets a module queued, their payload bytes, and
// the chip's side of the SPI link (replies in the request's layout, frames of its own).
#include <cstdint>
#include <functional>
#include <vector>

#include "arbel/Spi.hpp"
#include "tolvane/PacketBuffer.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/Tolvane.hpp"

namespace arbeltest {

inline std::vector<tolvane::PacketBufferPtr> takeAll(tolvane::PacketQueue& queue)
{
    std::vector<tolvane::PacketBufferPtr> packets;
    for (auto& packet : queue.takeWaiting()) packets.push_back(std::move(packet));
    return packets;
}

inline std::vector<std::uint8_t> bytesOf(const tolvane::PacketBuffer& packet)
{
    return {packet.payload.begin(), packet.payload.begin() + static_cast<std::ptrdiff_t>(packet.count)};
}

inline std::uint16_t linkTypeOf(const tolvane::PacketBuffer& packet)
{
    return static_cast<std::uint16_t>(packet.payload[2] | packet.payload[3] << 8);
}

inline bool isLinkPacket(const tolvane::PacketBuffer& packet)
{
    return packet.format() == tolvane::PktFmt::extended && static_cast<std::uint8_t>(packet.extension()) == 14;
}

// A packet from module 2 of this format and extension holding exactly these bytes (the
// header states their length; nothing is padded).
inline tolvane::PacketBufferPtr packetOf(const std::vector<std::uint8_t>& bytes,
                                         tolvane::PktFmt format = tolvane::PktFmt::extended,
                                         std::uint8_t extension = 14)
{
    auto packet = tolvane::Tolvane::getRawPacketBuffer(2, static_cast<tolvane::HdrExtFmt>(extension), format);
    for (const auto b : bytes) packet->push_back(b, 1);
    packet->header = (packet->header & ~0x00FF00FFu) | static_cast<std::uint32_t>(bytes.size() - 1);
    if (format == tolvane::PktFmt::extended) packet->header |= static_cast<std::uint32_t>(bytes.size() - 1) << 16;
    return packet;
}

inline void putBe32(std::vector<std::uint8_t>& bytes, std::uint32_t word)
{
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(word >> shift));
}
inline void putBe16(std::vector<std::uint8_t>& bytes, std::uint16_t word)
{
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    bytes.push_back(static_cast<std::uint8_t>(word));
}

// The chip's answer to a request packet: its layout, with the word read at each address
// (from `word`) in place of each data word. Unpadded: prefix, instruction words, words.
inline std::vector<std::uint8_t> replyBytes(const tolvane::PacketBuffer& request,
                                            const std::function<std::uint32_t(std::uint32_t)>& word)
{
    const std::uint16_t instruction = static_cast<std::uint16_t>(request.payload[4] << 8 | request.payload[5]);
    std::vector<std::uint8_t> bytes(request.payload.begin(), request.payload.begin() + 6);
    // A long-form request is the only one whose first data words are a start and a count
    // followed by a mode word with bit 13 set.
    const bool longForm = instruction == 0xC20A && request.count >= 16 && (request.payload[14] & 0x20) != 0;
    if (longForm) {
        const arbel::ConstSpiPacketBufferAdapter in(request);
        const std::uint32_t start = in.readData(6), n = in.readData(10);
        bytes.insert(bytes.end(), request.payload.begin() + 6, request.payload.begin() + 16);
        for (std::uint32_t i = 0; i < n; ++i) putBe32(bytes, word(start + i));
    } else {
        std::uint32_t n = (instruction >> 8) & 0x1F;
        if (!(instruction & 0x4000)) n = 1;
        for (std::uint32_t i = 0; i < n; ++i) putBe32(bytes, word((instruction & 0xFF) + i));
    }
    return bytes;
}

// A version reply (short form, one word at address 0) of this link type.
inline std::vector<std::uint8_t> versionReply(std::uint16_t type, std::uint32_t word)
{
    std::vector<std::uint8_t> bytes{0, 0, static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(type >> 8)};
    putBe16(bytes, 0x0100);
    putBe32(bytes, word);
    return bytes;
}

} // namespace arbeltest
