#pragma once
// A mutex-guarded FIFO of packets between the threads of a board: any number of
// producers, one consumer. A queue may hold a bound: past it, packets are let go and
// counted instead of piling up while nothing drains the queue: by packet, and by what
// they carried, measured in the unit of the queue's owner (its words, its events), so
// that an account of what was sent stays exact whatever the packets' sizes.
//
// A board link's outgoing queue also reports delivery: its consumer settles every
// packet it takes off, in order, as sent or lost, and a producer may wait until its
// packets are settled. Packets are known by their ticket, their place in the order of
// everything ever enqueued. A producer that gives up waiting withdraws its packets that
// the consumer has not taken yet, so that they never go out behind its back.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestrum/workers/BoardAnswers.hpp"
#include "tolvane/PacketBuffer.hpp"
#include "tolvane/QueueBlocks.hpp"

namespace tolvane {

// The packets of one call by their tickets in an outgoing queue; none when last is 0.
// first and last span them; where other senders' packets came between its sends, runs
// holds the call's own runs of consecutive tickets, oldest first (empty when the span is
// one run), so that what the call answers for, and withdraws, is its own.
struct Tickets {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;

    bool empty() const { return last == 0; }
    // Joined with the packets of a later send.
    Tickets& operator+=(const Tickets& later);
    // f(first, last) for each run, oldest first.
    template <class F>
    void forEachRun(F&& f) const
    {
        if (runs.empty()) {
            if (!empty()) f(first, last);
            return;
        }
        for (const auto& [from, to] : runs) f(from, to);
    }
};

// What a queue holds, in order.
using PacketDeque = QueueDeque<PacketBufferPtr>;

class PacketQueue {
public:
    static constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();
    // What a packet let go carried, in its queue owner's unit. It runs on the producer's
    // thread, for each packet dropped, and must not throw.
    using DropMeasure = std::function<std::uint64_t(const PacketBuffer&)>;

    // Without a measure, a dropped packet counts its payload bytes.
    explicit PacketQueue(std::size_t bound = unbounded, DropMeasure measure = {})
        : bound_(bound), measure_(std::move(measure))
    {
    }
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;
    // Remaining packets go back to the pool.
    ~PacketQueue() = default;

    // Answers the packet's ticket (the first is 1), or 0 when the queue already holds
    // its bound: the packet then goes back to the pool and is counted as dropped.
    std::uint64_t enqueue(PacketBufferPtr packet);
    // Appends the packets in order under one hold of the lock, as far as the bound lets;
    // the rest go back to the pool, counted as dropped. Leaves `packets` empty.
    void enqueueAll(std::vector<PacketBufferPtr>& packets);
    std::optional<PacketBufferPtr> dequeue();
    // Every packet waiting now, oldest first, under one lock. Packets that arrive
    // meanwhile wait for the next call, so a producer faster than the consumer
    // never keeps one drain going.
    PacketDeque takeWaiting();
    // The same into `out`, which must be empty: its storage is swapped in, so a consumer
    // that keeps one deque allocates nothing per call.
    void takeWaiting(PacketDeque& out);
    // The front packet when accept(front) says so, under one lock.
    template <class Accept>
    std::optional<PacketBufferPtr> dequeueIf(Accept&& accept)
    {
        std::lock_guard lock(mutex_);
        if (packets_.empty() || !accept(static_cast<const PacketBuffer&>(*packets_.front()))) return std::nullopt;
        std::optional<PacketBufferPtr> front(std::move(packets_.front()));
        packets_.pop_front();
        frontTaken();
        return front;
    }
    // Every packet back to the pool, oldest first, settled as lost; answers how many.
    std::size_t clear();
    // The packet the consumer will dequeue next, or null. Only the queue's one consumer
    // may call it: the packet stays valid because nobody else removes it. The lock is
    // taken all the same, since producers reshape the queue's storage while appending.
    PacketBuffer* peekUnsafe();
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    std::size_t bound() const { return bound_; }
    // The board whose link the queue feeds, for what its delivery tells a served call
    // (undelivered) and what the replies to requests sent through it do (ReplyBook). Set by the
    // board's link before the queue is shared; anyBoard until then.
    kestrum::BoardKey board() const { return board_; }
    void setBoard(kestrum::BoardKey board) { board_ = board; }
    // Packets let go because the queue was full.
    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    // What they carried, by the queue's measure.
    std::uint64_t droppedPayload() const { return droppedPayload_.load(std::memory_order_relaxed); }
    // Payload bytes of a packet, within the bytes it holds.
    static std::uint64_t payloadBytes(const PacketBuffer& packet)
    {
        return std::min<std::uint64_t>(packet.count, maxPayloadBytes);
    }
    // Called on the producer's thread after a packet went into an empty queue, so a
    // consumer that takes everything at once may sleep until then; an empty function
    // ends that. Once setWaker returns, no call of the waker it replaced is running or
    // will start, so that the old waker's owner may go: it waits for the calls under way,
    // and its caller must hold nothing that a waker call waits for (nor be one).
    void setWaker(std::function<void()> wake);
    // Waits until at least n packets are waiting, at most `limit`; answers whether they are.
    bool awaitWaiting(std::size_t n, std::chrono::milliseconds limit);
    // Packets ever offered to the queue: those it took and those it let go.
    std::uint64_t arrivals() const;
    // Waits until `total` packets have ever been offered (arrivals() >= total, or
    // arrivals() + more() >= total for a caller that counts more of its own), at most `limit`.
    template <class More>
    bool awaitArrivals(std::uint64_t total, std::chrono::milliseconds limit, More&& more)
    {
        std::unique_lock lock(mutex_);
        arrivalWaiters_.fetch_add(1, std::memory_order_seq_cst);
        const bool there = arrived_.wait_for(lock, limit, [&] {
            return enqueued_ + dropped_.load(std::memory_order_acquire) + more() >= total;
        });
        arrivalWaiters_.fetch_sub(1, std::memory_order_seq_cst);
        return there;
    }

    // ---- Delivery ----
    enum class Delivery {
        sent,       // every packet of the range went out whole
        lost,       // some packet of it did not: a failed write, or dropped unsent
        timedOut,   // not all of it was settled within the limit
        unwatched,  // queued while no consumer settles this queue (its link is not running): they wait for it
        stopped,    // queued while watched, and the watch ended before all of it was settled: the link stopped
    };
    // The consumer's report on the next n packets it took off: all sent, or all lost.
    void settle(std::uint64_t n, bool sent);
    // Whether a consumer settles what it takes, and how long a producer waits for it.
    // Ending the watch wakes every waiting producer.
    void watchDelivery(bool watched, std::chrono::milliseconds limit = std::chrono::milliseconds(6000));
    // Waits until the packets with tickets first to last are settled, at most the limit
    // set with the watch; answers at once while the queue is not watched (a range that the
    // watch's end left unsettled is stopped, however late its producer comes to wait).
    Delivery awaitDelivery(std::uint64_t first, std::uint64_t last);
    // The same for a call's packets: lost only when one of its own was.
    Delivery awaitDelivery(const Tickets& tickets);
    std::uint64_t lastTicket() const;

    // How a packet has fared so far, without waiting: still queued or being written, sent
    // whole, or lost (a failed write, dropped unsent, withdrawn; ticket 0: refused).
    enum class Fate { pending, sent, lost };
    Fate fate(std::uint64_t ticket) const;

    // What a producer giving up did with its packets.
    struct Withdrawal {
        std::uint64_t withdrawn = 0; // still queued: taken out, settled as lost, never sent
        std::uint64_t inFlight = 0;  // taken by the consumer and not settled yet: they may still go out
    };
    // Takes the call's packets that the consumer has not taken out of the queue (back to
    // the pool), and counts those it took and has not settled.
    Withdrawal withdraw(const Tickets& tickets);
    // Packets ever withdrawn: never sent, and lost to the board's link as its failed writes are.
    std::uint64_t withdrawnPackets() const { return withdrawnPackets_.load(std::memory_order_relaxed); }

private:
    bool lostWithin(std::uint64_t first, std::uint64_t last) const;
    // Under mutex_: the front packet has just left.
    void frontTaken() { taken_ = withdrawn_.empty() ? taken_ + 1 : nextQueued(taken_); }
    std::uint64_t nextQueued(std::uint64_t ticket) const;
    std::uint64_t withdrawnWithin(std::uint64_t first, std::uint64_t last) const;
    void settleLocked(std::uint64_t n, bool sent);
    void passWithdrawn();
    void noteLost(std::uint64_t first, std::uint64_t last);
    std::uint64_t measure(const PacketBuffer& packet) const { return measure_ ? measure_(packet) : payloadBytes(packet); }

    const std::size_t bound_;
    const DropMeasure measure_;
    kestrum::BoardKey board_ = kestrum::anyBoard;
    mutable std::mutex mutex_;
    PacketDeque packets_;
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> droppedPayload_{0};
    std::atomic<std::uint64_t> withdrawnPackets_{0};
    // The waker with its calls under way, counted under mutex_ from the hold that found
    // the queue empty until the call returned.
    struct Waker {
        std::function<void()> call;
        std::size_t running = 0;
    };
    // Under mutex_: the waker to call for a packet that went into the empty queue, counted.
    std::shared_ptr<Waker> wakerForCall();
    // Outside mutex_.
    void callWaker(std::shared_ptr<Waker> waker);

    std::shared_ptr<Waker> waker_; // under mutex_
    std::condition_variable wakerIdle_;
    std::atomic<int> arrivalWaiters_{0};
    std::condition_variable arrived_;
    std::uint64_t enqueued_ = 0;
    // Every ticket up to taken_ has left packets_ (taken by the consumer, or withdrawn);
    // every ticket up to settled_ is settled.
    std::uint64_t taken_ = 0;
    std::uint64_t settled_ = 0;
    // Runs of withdrawn tickets past settled_, oldest first: the consumer's settling
    // passes over them, as they are settled already.
    std::deque<std::pair<std::uint64_t, std::uint64_t>> withdrawn_;
    // Recent runs of lost tickets, oldest first, adjoining runs merged.
    std::deque<std::pair<std::uint64_t, std::uint64_t>> lost_;
    bool watched_ = false;
    // The last ticket enqueued before the watch last ended.
    std::uint64_t queuedWhileWatched_ = 0;
    std::chrono::milliseconds limit_{6000};
    std::condition_variable settledSignal_;
};

// Where a request's packet went, so that whoever awaits its reply can later ask whether it
// left (PacketQueue::fate). Without a queue its fate is not known and it counts as sent.
struct Sending {
    const PacketQueue* queue = nullptr;
    std::uint64_t ticket = 0;

    PacketQueue::Fate fate() const { return queue != nullptr ? queue->fate(ticket) : PacketQueue::Fate::sent; }
};

// A module's incoming packets: a queue with a bound. Boards route each module's
// packets into an inbox of its own.
class Inbox : public PacketQueue {
public:
    // Enough for the bursts of a fast chip between two reads (about 17 MiB of packets).
    static constexpr std::size_t defaultBound = 65536;
    // For I2C replies: every one answers a request of the host.
    static constexpr std::size_t replyBound = 4096;

    explicit Inbox(std::size_t bound = defaultBound, DropMeasure measure = {}) : PacketQueue(bound, std::move(measure))
    {
    }
};

// Why the call's packets did not reach the board, once the link settled them or the
// wait ended; none when they did, or when they wait for a link that is not running. A
// call that gives up withdraws what it still had queued (PacketQueue::withdraw), and the
// text says so when some of it may still go out.
std::optional<std::string> undelivered(PacketQueue& queue, const Tickets& tickets);
// What a producer raises when packets it queued for the board did not reach it.
// Throws std::runtime_error "<what> did not reach the board: <why>", what naming the
// call (e.g. "The I2C write to slave 72"). Ticket 0: the queue was full.
void requireDelivered(PacketQueue& queue, std::uint64_t first, std::uint64_t last, const std::string& what);
void requireDelivered(PacketQueue& queue, const Tickets& tickets, const std::string& what);

} // namespace tolvane
