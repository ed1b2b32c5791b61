#pragma once
// The inbox of a module that streams: the packets the board's link routes to it
// (PacketDispatcher::setDispatchQueue), held as the link received them (ReceivedPacket:
// most of them views of its read blocks), waiting for the module's reader. Any number of
// producers, one consumer. Past its bound, packets are let go and counted instead of
// piling up while nothing reads: by packet, and by what they carried in the unit of the
// queue's owner (its words, its events), so that an account of what the board sent stays
// exact whatever the packets' sizes.
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "tolvane/PacketQueue.hpp"
#include "tolvane/QueueBlocks.hpp"
#include "tolvane/ReceivedPacket.hpp"

namespace tolvane {

// What an inbox holds, in order.
using ReceivedDeque = QueueDeque<ReceivedPacket>;

class ReceivedQueue {
public:
    // What a packet let go carried, in the queue owner's unit; it runs on the producer's
    // thread, for each packet dropped, and must not throw. None: its payload bytes.
    using Measure = std::uint64_t (*)(const PacketView&);
    // Enough for the bursts of a fast chip between two reads.
    static constexpr std::size_t defaultBound = Inbox::defaultBound;

    explicit ReceivedQueue(std::size_t bound = defaultBound, Measure measure = nullptr)
        : bound_(bound), measure_(measure)
    {
    }
    ReceivedQueue(const ReceivedQueue&) = delete;
    ReceivedQueue& operator=(const ReceivedQueue&) = delete;
    ~ReceivedQueue() = default;

    // False when the queue holds its bound already: the packet is let go, counted.
    bool enqueue(ReceivedPacket packet);
    // In order under one hold of the lock, as far as the bound lets; the rest are let go,
    // counted. Leaves `packets` empty.
    void enqueueAll(std::vector<ReceivedPacket>& packets);
    void enqueueAll(std::vector<PacketBufferPtr>& packets);
    // Every packet waiting now, oldest first, under one hold of the lock; what arrives
    // meanwhile waits for the next call. `out` must be empty: its storage is swapped in,
    // so a reader that keeps one deque allocates nothing per call.
    void takeWaiting(ReceivedDeque& out);
    ReceivedDeque takeWaiting();
    std::optional<ReceivedPacket> dequeue();
    // Every packet let go; answers how many.
    std::size_t clear();
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    std::size_t bound() const { return bound_; }
    // Packets let go because the queue was full, and what they carried by the measure.
    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    std::uint64_t droppedPayload() const { return droppedPayload_.load(std::memory_order_relaxed); }
    static std::uint64_t payloadBytes(const PacketView& packet)
    {
        return std::min<std::uint64_t>(packet.count, maxPayloadBytes);
    }
    // Called on the producer's thread after a packet went into the empty queue, so that a
    // reader that takes everything at once may sleep until then; an empty function ends
    // that. Once setWaker returns, no call of the waker it replaced runs or will start:
    // its caller must hold nothing that a waker call waits for (nor be one).
    void setWaker(std::function<void()> wake);
    // Waits until at least n packets wait, at most `limit`; answers whether they do.
    bool awaitWaiting(std::size_t n, std::chrono::milliseconds limit);
    // Packets ever offered: those taken and those let go.
    std::uint64_t arrivals() const;

private:
    struct Waker {
        std::function<void()> call;
        std::size_t running = 0;
    };
    std::shared_ptr<Waker> wakerForCall();
    void callWaker(std::shared_ptr<Waker> waker);
    // Outside the lock: what the packets carried counted, and they let go.
    template <class It>
    void drop(It first, It last);
    void noteArrivals();
    std::uint64_t measure(const PacketView& packet) const { return measure_ ? measure_(packet) : payloadBytes(packet); }

    const std::size_t bound_;
    const Measure measure_;
    mutable std::mutex mutex_;
    ReceivedDeque packets_;
    std::uint64_t enqueued_ = 0;
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> droppedPayload_{0};
    std::shared_ptr<Waker> waker_; // under mutex_
    std::condition_variable wakerIdle_;
    std::atomic<int> arrivalWaiters_{0};
    std::condition_variable arrived_;
};

} // namespace tolvane
