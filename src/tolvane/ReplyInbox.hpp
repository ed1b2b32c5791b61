#pragma once
// The replies to a driver's read requests, each handed to the read that waits for its
// request, and to no other.
//
// A request is noted before it leaves (request), so that its reply, however soon it comes,
// is already awaited. A read (takeReplies) claims every request noted before it began that
// no other read has claimed, and returns the replies of those requests, in request order,
// once they have all come. When they have not all come within the reply time-out, it raises
// instead, and those requests are given up: the replies that did come go with them, let go
// and counted, and so does a reply that comes later (with a numbering, below), which no
// later read is handed. A request belongs to one read at most, so two reads that time out
// together give up each its own, and a read after them waits for its own requests' replies.
//
// How a reply finds its request: with a numbering (the I2C drivers), by the sequence number
// that the request carried and the board echoes; a reply of no open request (given up, or
// never asked for) is let go and counted. Sequence numbers are 16 bits: a number is not
// handed out again while its request is open or remembered as given up.
//
// Without a numbering (a module whose replies carry nothing of their request), each packet
// answers the oldest open request, and one that comes when none is open goes, as it came,
// to the next read that returns. A late reply cannot be told there from the reply of a
// later request: a read that gives up forgets its requests, so that the counts stay exact
// whether their replies come late or never, and every packet is returned once or counted
// as let go.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "tolvane/PacketQueue.hpp"

namespace tolvane {

class ReplyInbox : public Inbox {
public:
    static constexpr std::chrono::milliseconds defaultReplyTimeout{2000};
    // Given-up requests remembered by number; past them, the oldest is forgotten, and its
    // reply, should it still come, is one of no open request, let go all the same.
    static constexpr std::size_t keptGivenUp = 1024;
    // The sequence number of the request a packet answers, or nothing for a packet that is
    // no reply. It runs under the inbox's lock and must not throw.
    using Numbering = std::function<std::optional<std::uint16_t>(const PacketBuffer&)>;

    explicit ReplyInbox(std::size_t bound = replyBound, Numbering numbering = {});
    ReplyInbox(const ReplyInbox&) = delete;
    ReplyInbox& operator=(const ReplyInbox&) = delete;

    // Notes one request, then sends it with send(sequence), the number its reply must carry.
    // A request that send() did not send (it threw) is forgotten. Past the inbox's bound of
    // requests nobody reads, the oldest unread one is given up.
    template <class Send>
    void request(Send&& send)
    {
        const auto [key, sequence] = note();
        try {
            send(sequence);
        } catch (...) {
            withdraw(key);
            throw;
        }
    }

    // The replies of the requests this call claimed, in request order (without a numbering,
    // with the packets that answer no request, all in arrival order). std::runtime_error
    // naming `who` and the count missing when they do not all come in time.
    std::deque<PacketBufferPtr> takeReplies(const std::string& who);

    // Requests noted whose replies no read has seen yet and that are not given up.
    std::size_t awaited() const;
    // Replies let go: those of given-up requests, of no open request, and packets that are
    // no reply.
    std::uint64_t discarded() const { return discarded_.load(std::memory_order_relaxed); }
    // Replies let go because the queue was full, and replies of requests given up for the
    // bound, which nothing read.
    std::uint64_t dropped() const { return PacketQueue::dropped() + overflowed_.load(std::memory_order_relaxed); }

    void setReplyTimeout(std::chrono::milliseconds timeout) { timeout_.store(timeout.count()); }
    std::chrono::milliseconds replyTimeout() const { return std::chrono::milliseconds(timeout_.load()); }

private:
    struct Open {
        std::uint16_t sequence = 0;
        std::uint64_t read = 0; // the read that claimed it; 0 while none has
        bool answered = false;  // its reply came (and is null when a full queue dropped it)
        bool givenUp = false;   // with a numbering: remembered, so that its reply is let go
        bool forBound = false;  // given up for the bound: its reply counts as dropped
        std::uint64_t arrival = 0;
        PacketBufferPtr reply;
    };
    using Opens = std::map<std::uint64_t, Open>; // by noting order

    // The rest run under the lock.
    std::pair<std::uint64_t, std::uint16_t> note();
    void withdraw(std::uint64_t key);
    // Takes what the queue holds and hands each packet to its request.
    void sortArrivals();
    void answerByNumber(PacketBufferPtr packet);
    // A null packet: one that the full queue dropped, which answers its request all the same.
    void answerInOrder(PacketBufferPtr packet);
    void settle(Open& open, PacketBufferPtr packet);
    // One reply fewer that the read waits for.
    void answeredFor(std::uint64_t read);
    Opens::iterator erase(Opens::iterator open);
    void giveUp(Opens::iterator open, bool forBound);
    void giveUpForBound();

    const Numbering numbering_;
    const std::size_t kept_; // requests noted and not yet read, at most
    std::atomic<std::int64_t> timeout_{defaultReplyTimeout.count()};
    std::atomic<std::uint64_t> discarded_{0};
    std::atomic<std::uint64_t> overflowed_{0};

    mutable std::mutex mutex_;
    std::condition_variable sorted_;
    // A read is waiting on the queue for arrivals; the others wait for it to sort them.
    bool sorting_ = false;
    Opens opens_;
    std::unordered_map<std::uint16_t, std::uint64_t> bySequence_; // with a numbering
    std::unordered_map<std::uint64_t, std::size_t> waiting_;      // replies each read still waits for
    std::deque<std::pair<std::uint64_t, PacketBufferPtr>> unasked_; // without a numbering, by arrival
    std::uint64_t notes_ = 0;
    std::uint64_t reads_ = 0;
    std::uint16_t nextSequence_ = 0;
    std::size_t givenUp_ = 0;          // given-up requests remembered
    std::size_t unclaimed_ = 0;        // requests that no read has claimed
    std::uint64_t firstUnclaimed_ = 1; // every open request from it on is unclaimed
    std::uint64_t lastAnswered_ = 0;   // without a numbering: every open request up to it is answered
    std::uint64_t sortedArrivals_ = 0; // the queue's arrivals when last sorted
    std::uint64_t sortedDrops_ = 0;
    std::uint64_t arrivalCount_ = 0;
};

} // namespace tolvane
