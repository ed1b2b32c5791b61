#pragma once
// Reading an I2C read reply as the board sends it: the slave address, the tag of the
// request, then the bytes read, most significant first where they form a number.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tolvane/LinkPacketDispatcher.hpp"
#include "tolvane/MasterSlaveInterface.hpp"
#include "tolvane/PacketBuffer.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/ReplyInbox.hpp"

namespace tolvane {

struct I2cReply {
    std::uint32_t tag = 0;
    std::span<const std::uint8_t> data; // within the packet's payload count, never beyond
};

inline std::uint32_t littleEndian32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline std::uint16_t bigEndian16(std::span<const std::uint8_t> data)
{
    return static_cast<std::uint16_t>(data[0] << 8 | data[1]);
}

// Nothing for a packet that is not an I2C reply or is too short to carry its tag.
inline std::optional<I2cReply> i2cReply(const PacketBuffer& packet)
{
    if (!isI2cReply(packet) || packet.count < 8 || packet.count > maxPayloadBytes) return std::nullopt;
    return I2cReply{littleEndian32(packet.payload.data() + 4),
                    std::span<const std::uint8_t>(packet.payload.data() + 8, packet.count - 8)};
}

// A read request's tag: the driver's own 16 bits, which its replies are decoded by, and
// above them the request's sequence number, which matches each reply to its request.
inline int requestTag(std::uint16_t sequence, std::uint16_t own)
{
    return static_cast<int>(std::uint32_t(sequence) << 16 | own); // the board echoes the bits as they are
}

// The sequence number a reply carries; nothing for a packet that is no I2C reply.
inline std::optional<std::uint16_t> replySequence(const PacketBuffer& packet)
{
    const auto reply = i2cReply(packet);
    if (!reply) return std::nullopt;
    return static_cast<std::uint16_t>(reply->tag >> 16);
}

// The replies to an I2C driver's read requests: each request is tagged with its number
// above the driver's own bits, and each reply finds its request by it.
class I2cReplyInbox : public NumberedReplyInbox {
public:
    // `who` names the chip in errors (i2cSlaveName).
    explicit I2cReplyInbox(std::string who) : NumberedReplyInbox(std::move(who), Inbox::replyBound, replySequence) {}

    // Writes `first` to the slave when there is any (what the chip must be told before it is
    // read), then sends a read of `count` bytes tagged with the driver's own bits, once its
    // reply is awaited: a request refused writes nothing.
    void issueRead(MasterSlaveInterface& interface, int slave, int count, std::uint16_t own,
                   const std::vector<std::uint8_t>& first = {})
    {
        request([&](std::uint16_t number, Sending& sending) {
            if (!first.empty()) interface.write(slave, first);
            interface.issueRead(slave, count, requestTag(number, own), sending);
        });
    }
};

// Counts of replies that a driver's reads let go undecoded.
struct I2cReplyCounts {
    std::atomic<std::uint64_t> shortReplies{0}; // fewer bytes than their kind needs
    std::atomic<std::uint64_t> discarded{0};    // of a kind the driver does not ask for
};

// What a driver's read does with the replies its claim takes (raising as ReplyClaim::take
// does): decodes them in order. needs(tag) is how many data bytes a reply of that tag needs,
// 0 for a kind the driver does not ask for; decode(reply) is its event. Packets that are no
// reply, replies of another kind and replies too short are counted and left out.
template <class Event, class Needs, class Decode>
std::vector<Event> decodeI2cReplies(ReplyClaim& claim, I2cReplyCounts& counts, Needs&& needs, Decode&& decode)
{
    std::vector<Event> events;
    for (auto& packet : claim.take()) {
        const auto reply = i2cReply(*packet);
        const std::size_t needed = reply ? needs(reply->tag) : 0;
        if (needed == 0) counts.discarded.fetch_add(1, std::memory_order_relaxed);
        else if (reply->data.size() < needed) counts.shortReplies.fetch_add(1, std::memory_order_relaxed);
        else events.push_back(decode(*reply));
    }
    return events;
}

// "The <chip> at I2C address 0x<address>", for errors about a slave.
inline std::string i2cSlaveName(const char* chip, std::uint32_t address)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(address));
    return std::string("The ") + chip + " at I2C address 0x" + hex;
}

} // namespace tolvane
