#include "tolvane/PacketQueue.hpp"

#include <utility>

namespace tolvane {

PacketQueue::PacketQueue(std::size_t bound) : bound_(bound) {}

bool PacketQueue::enqueue(PacketBufferPtr packet)
{
    {
        std::lock_guard lock(mutex_);
        if (packets_.size() < bound_) {
            packets_.push_back(std::move(packet));
            return true;
        }
    }
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false; // back to the pool outside the lock
}

std::deque<PacketBufferPtr> PacketQueue::takeWaiting()
{
    std::deque<PacketBufferPtr> taken;
    std::lock_guard lock(mutex_);
    taken.swap(packets_);
    return taken;
}

std::optional<PacketBufferPtr> PacketQueue::dequeue()
{
    std::lock_guard lock(mutex_);
    if (packets_.empty()) return std::nullopt;
    std::optional<PacketBufferPtr> front(std::move(packets_.front()));
    packets_.pop_front();
    return front;
}

void PacketQueue::clear()
{
    std::deque<PacketBufferPtr> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(packets_);
    }
    // Returned outside the queue's lock, oldest first.
    for (auto& packet : taken) packet.reset();
}

PacketBuffer* PacketQueue::peekUnsafe()
{
    std::lock_guard lock(mutex_);
    return packets_.empty() ? nullptr : packets_.front().get();
}

std::size_t PacketQueue::size() const
{
    std::lock_guard lock(mutex_);
    return packets_.size();
}

} // namespace tolvane
