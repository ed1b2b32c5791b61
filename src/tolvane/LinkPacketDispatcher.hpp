#pragma once
// Routes the I2C master's read replies by the slave address in their first payload
// word to the reply inboxes of the chip drivers. Runs on the link thread under a
// shared lock, so handlers only hand packets on, and never wait.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <shared_mutex>

#include "tolvane/PacketBuffer.hpp"

namespace tolvane {

// Extended format with extension code 14: an I2C write to the board, a read reply from it.
inline constexpr std::uint32_t i2cReplyMask = 0xFF00C000;
inline constexpr std::uint32_t i2cReplyHeader = 0x0E004000;

inline bool isI2cReply(const PacketBuffer& packet) { return (packet.header & i2cReplyMask) == i2cReplyHeader; }

class LinkPacketDispatcher {
public:
    using Handler = std::function<void(PacketBufferPtr)>;

    LinkPacketDispatcher() = default;
    LinkPacketDispatcher(const LinkPacketDispatcher&) = delete;
    LinkPacketDispatcher& operator=(const LinkPacketDispatcher&) = delete;

    // Sets or replaces the handler of a slave address. std::runtime_error for an
    // empty handler.
    void setDispatchEntry(std::uint32_t linkId, Handler f);
    // A copy of the handler of linkId, or defaultPktFunc when it has none.
    Handler getDispatchEntry(std::uint32_t linkId) const;

    // Hands an I2C reply to the handler of its slave address. Anything else (another
    // format or extension code, a payload too short to name a slave, a slave without
    // a handler) goes back to the pool and is counted; the answer is then false.
    bool dispatch(PacketBufferPtr packet) const;
    std::uint64_t droppedPackets() const { return dropped_.load(); }

    static void defaultPktFunc(PacketBufferPtr packet);

private:
    mutable std::shared_mutex mutex_;
    std::map<std::uint32_t, Handler> handlers_;
    mutable std::atomic<std::uint64_t> dropped_{0};
};

} // namespace tolvane
