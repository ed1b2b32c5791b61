#pragma once
// A mutex-guarded FIFO of packets between the threads of a board: any number of
// producers, one consumer. A queue may hold a bound: past it, packets are let go and
// counted instead of piling up while nothing drains the queue.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>

#include "tolvane/PacketBuffer.hpp"

namespace tolvane {

class PacketQueue {
public:
    static constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();

    explicit PacketQueue(std::size_t bound = unbounded);
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;
    // Remaining packets go back to the pool.
    ~PacketQueue() = default;

    // False when the queue already holds its bound: the packet goes back to the pool
    // and is counted as dropped.
    bool enqueue(PacketBufferPtr packet);
    std::optional<PacketBufferPtr> dequeue();
    // Every packet waiting now, oldest first, under one lock. Packets that arrive
    // meanwhile wait for the next call, so a producer faster than the consumer
    // never keeps one drain going.
    std::deque<PacketBufferPtr> takeWaiting();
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
    std::size_t bound() const { return bound_; }
    // Packets let go because the queue was full.
    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    const std::size_t bound_;
    mutable std::mutex mutex_;
    std::deque<PacketBufferPtr> packets_;
    std::atomic<std::uint64_t> dropped_{0};
};

// A module's incoming packets: a queue with a bound. Boards route each module's
// packets into an inbox of its own.
class Inbox : public PacketQueue {
public:
    // Enough for the bursts of a fast chip between two reads (about 17 MiB of packets).
    static constexpr std::size_t defaultBound = 65536;
    // For I2C replies: every one answers a request of the host.
    static constexpr std::size_t replyBound = 4096;

    explicit Inbox(std::size_t bound = defaultBound) : PacketQueue(bound) {}
};

} // namespace tolvane
