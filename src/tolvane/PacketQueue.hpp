#pragma once
// A mutex-guarded FIFO of packets between the threads of a board: any number of
// producers, one consumer.
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "tolvane/PacketBuffer.hpp"

namespace tolvane {

class PacketQueue {
public:
    PacketQueue() = default;
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;
    // Remaining packets go back to the pool.
    ~PacketQueue() = default;

    void enqueue(PacketBufferPtr packet);
    std::optional<PacketBufferPtr> dequeue();
    // The front packet when accept(front) says so, under one lock.
    template <class Accept>
    std::optional<PacketBufferPtr> dequeueIf(Accept&& accept)
    {
        std::lock_guard lock(mutex_);
        if (packets_.empty() || !accept(static_cast<const PacketBuffer&>(*packets_.front()))) return std::nullopt;
        std::optional<PacketBufferPtr> front(std::move(packets_.front()));
        packets_.pop_front();
        return front;
    }
    // Every packet back to the pool, oldest first.
    void clear();
    // The packet the consumer will dequeue next, or null. Only the queue's one consumer
    // may call it: the packet stays valid because nobody else removes it. The lock is
    // taken all the same, since producers reshape the queue's storage while appending.
    PacketBuffer* peekUnsafe();
    std::size_t size() const;
    bool empty() const { return size() == 0; }

private:
    mutable std::mutex mutex_;
    std::deque<PacketBufferPtr> packets_;
};

} // namespace tolvane
