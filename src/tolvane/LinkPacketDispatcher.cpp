/*
 * Keeps a table from slave address to handler and routes each I2C read reply through it on the
 * link's path. Dispatching and looking up share the lock, while setting an entry takes it alone,
 * so a replacement waits for handlers that are running.
 */
#include "tolvane/LinkPacketDispatcher.hpp"

#include <mutex>
#include <stdexcept>
#include <utility>

namespace tolvane {

void LinkPacketDispatcher::setDispatchEntry(std::uint32_t linkId, Handler f)
{
    if (!f) throw std::runtime_error("Argument f must be a valid function!");
    std::unique_lock lock(mutex_);
    handlers_[linkId] = std::move(f);
}

LinkPacketDispatcher::Handler LinkPacketDispatcher::getDispatchEntry(std::uint32_t linkId) const
{
    std::shared_lock lock(mutex_);
    const auto found = handlers_.find(linkId);
    return found == handlers_.end() ? Handler(&defaultPktFunc) : found->second;
}

bool LinkPacketDispatcher::dispatch(PacketBufferPtr packet) const
{
    if (!packet) return false;
    // Held until the handler returns, so a handler that called setDispatchEntry on this dispatcher
    // would block itself for good.
    std::shared_lock lock(mutex_);
    // The slave address is the first payload word; a shorter reply names none.
    if (isI2cReply(*packet) && packet->count >= 4) {
        // Least significant byte first: payload bytes 50 00 00 00 (hex) give slave 0x50.
        const auto& p = packet->payload;
        const std::uint32_t slave = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                    std::uint32_t(p[3]) << 24;
        const auto found = handlers_.find(slave);
        if (found != handlers_.end()) {
            found->second(std::move(packet));
            return true;
        }
    }
    dropped_.fetch_add(1, std::memory_order_relaxed);
    defaultPktFunc(std::move(packet));
    return false;
}

void LinkPacketDispatcher::defaultPktFunc(PacketBufferPtr packet) { packet.reset(); }

} // namespace tolvane
