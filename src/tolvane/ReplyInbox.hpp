#pragma once
// The replies to a driver's read requests, each handed to the read that claimed its request,
// and to no other.
//
// A request is noted before it leaves (request), so that its reply, however soon it comes,
// finds it. A reply is handed to its request as it arrives, so what is kept is decided over
// requests alone: past the inbox's bound of requests that no read has claimed, the oldest is
// given up, and its reply, come or still to come, is let go and counted as dropped.
//
// A read claims every request noted before it that no other read has claimed (claim), and
// takes their replies, in request order, once they have all come (ReplyClaim::take). When
// they have not all come within the reply time-out, it raises and gives its requests up; a
// claim that goes untaken gives them up too, so a read over several chips claims all of them
// first and, when one raises, leaves nothing of its own to a later read. A request given up
// is remembered until its reply comes, and that reply is let go and counted: no later read
// is handed it.
//
// How a reply finds its request is each inbox's own: NumberedReplyInbox for replies that
// echo their request's number (the I2C drivers'), OrderedReplyInbox for replies that carry
// nothing of their request.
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

#include "tolvane/PacketBuffer.hpp"

namespace tolvane {

class ReplyBook;

// The requests one read claimed, for as long as their inbox lives. Whatever it has not
// taken when it goes is given up.
class ReplyClaim {
public:
    ReplyClaim(ReplyClaim&& other) noexcept
        : book_(std::exchange(other.book_, nullptr)), id_(other.id_), first_(other.first_), last_(other.last_)
    {
    }
    ReplyClaim(const ReplyClaim&) = delete;
    ReplyClaim& operator=(const ReplyClaim&) = delete;
    ReplyClaim& operator=(ReplyClaim&&) = delete;
    ~ReplyClaim();

    // The replies of its requests in request order, once they have all come; only once.
    // std::runtime_error naming the inbox's owner and the count missing when they do not
    // all come within the reply time-out: the requests are then given up.
    std::deque<PacketBufferPtr> take();

private:
    friend class ReplyBook;
    ReplyClaim(ReplyBook& book, std::uint64_t id, std::uint64_t first, std::uint64_t last)
        : book_(&book), id_(id), first_(first), last_(last)
    {
    }

    ReplyBook* book_; // null once taken or given up
    std::uint64_t id_;
    std::uint64_t first_, last_; // its requests lie within these noting keys
};

// What the inboxes share: the requests in noting order, the reads' claims on them, and the
// wait for their replies. The inboxes note requests and hand replies to them under its lock.
class ReplyBook {
public:
    static constexpr std::chrono::milliseconds defaultReplyTimeout{2000};
    // Requests awaiting their replies (open, or given up and remembered), at most: a request
    // past them is refused at once. Well below the 16-bit numbers, so that a number is never
    // handed out again while a reply to it may come.
    static constexpr std::size_t mostAwaited = 16384;

    ReplyBook(const ReplyBook&) = delete;
    ReplyBook& operator=(const ReplyBook&) = delete;

    // The requests noted before it that no other read has claimed.
    ReplyClaim claim();
    // Requests noted whose replies have not come and that are not given up.
    std::size_t awaited() const;
    // Replies come that no read has taken yet.
    std::size_t unread() const;
    // Replies let go: those of given-up requests, of no request, second replies, and packets
    // that are no reply.
    std::uint64_t discarded() const { return discarded_.load(std::memory_order_relaxed); }
    // Replies let go for the bound of requests that no read has claimed: those of the
    // requests it gave up, come or to come.
    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

    void setReplyTimeout(std::chrono::milliseconds timeout) { timeout_.store(timeout.count()); }
    std::chrono::milliseconds replyTimeout() const { return std::chrono::milliseconds(timeout_.load()); }

protected:
    struct Request {
        std::uint64_t claim = 0; // the claim that holds it; 0 while none does
        bool answered = false;
        bool givenUp = false;  // remembered, so that its reply is let go when it comes
        bool forBound = false; // given up for the bound: its reply counts as dropped
        PacketBufferPtr reply;
    };
    using Requests = std::map<std::uint64_t, Request>; // by noting order
    using Lock = std::unique_lock<std::mutex>;

    // `who` names the owner in errors ("The ADS1119 at I2C address 0x4e"); `bound` is the
    // most requests that no read has claimed.
    ReplyBook(std::string who, std::size_t bound);
    ~ReplyBook() = default;

    // The key of the last request noted.
    std::uint64_t lastNoted(const Lock&) const { return notes_; }
    // Under the lock. A new request, past the bound giving up the oldest unclaimed one; std::runtime_error
    // with nothing noted when mostAwaited requests await their replies.
    Requests::iterator note(const Lock& lock);
    // A request that did not leave: forgotten, and its reply, had it come, let go.
    void withdraw(const Lock& lock, Requests::iterator request);
    // Hands the reply to its request; answers what is to be let go (outside the lock).
    PacketBufferPtr answer(const Lock& lock, Requests::iterator request, PacketBufferPtr reply);
    // A reply that answers no request: counted, and answered to be let go.
    PacketBufferPtr discard(PacketBufferPtr packet);
    // A packet that answers no request, kept as the reply of a request of its own for the
    // next read that claims; answers that request's key.
    std::uint64_t keep(const Lock& lock, PacketBufferPtr packet);

    mutable std::mutex mutex_;
    Requests requests_;

private:
    friend class ReplyClaim;
    std::deque<PacketBufferPtr> take(ReplyClaim& claim);
    // Gives up what the claim holds; it is taken no more.
    void release(ReplyClaim& claim) noexcept;
    void giveUp(const Lock& lock, ReplyClaim& claim);
    void giveUpForBound(const Lock& lock);

    const std::string who_;
    const std::size_t bound_;
    std::atomic<std::int64_t> timeout_{defaultReplyTimeout.count()};
    std::atomic<std::uint64_t> discarded_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::condition_variable answered_;
    std::unordered_map<std::uint64_t, std::size_t> unanswered_; // by claim: replies it still waits for
    std::uint64_t notes_ = 0;
    std::uint64_t claims_ = 0;
    std::uint64_t firstUnclaimed_ = 1; // every request from it on is unclaimed
    std::size_t unclaimed_ = 0;
    std::size_t awaiting_ = 0; // requests not answered: open or given up
    std::size_t givenUp_ = 0;
};

// Replies that carry the number of their request, which the request went out with. A reply
// of no request awaiting its reply (given up and answered since, never asked for, a second
// one) is let go.
class NumberedReplyInbox : private ReplyBook {
public:
    // The number a packet carries, or nothing for a packet that is no reply. It runs on the
    // producer's thread and must not throw.
    using Numbering = std::function<std::optional<std::uint16_t>(const PacketBuffer&)>;

    NumberedReplyInbox(std::string who, std::size_t bound, Numbering numbering);

    // Notes one request, then sends it with send(number), the number its reply must carry.
    // A request that send() did not send (it threw) is forgotten.
    template <class Send>
    void request(Send&& send)
    {
        const auto [key, number] = note();
        try {
            send(number);
        } catch (...) {
            withdraw(key, number);
            throw;
        }
    }
    // Where the link hands the replies.
    void deliver(PacketBufferPtr packet);

    using ReplyBook::awaited;
    using ReplyBook::claim;
    using ReplyBook::discarded;
    using ReplyBook::dropped;
    using ReplyBook::mostAwaited;
    using ReplyBook::replyTimeout;
    using ReplyBook::setReplyTimeout;
    using ReplyBook::unread;

private:
    std::pair<std::uint64_t, std::uint16_t> note();
    void withdraw(std::uint64_t key, std::uint16_t number);

    const Numbering numbering_;
    // The requests awaiting replies, by number; a number is handed out again only after
    // every other free one was, so that a late reply is long gone when it is.
    std::unordered_map<std::uint16_t, Requests::iterator> byNumber_;
    std::uint16_t nextNumber_ = 0;
};

// Replies that carry nothing of their request: each answers the oldest request whose reply
// has not come, given up or not, so that a late reply is let go instead of answering a later
// request. A packet that comes when no request awaits its reply goes, as it came, to the
// next read.
class OrderedReplyInbox : private ReplyBook {
public:
    OrderedReplyInbox(std::string who, std::size_t bound);

    // Notes one request, then sends it with send(). A request that send() did not send (it
    // threw) is forgotten.
    template <class Send>
    void request(Send&& send)
    {
        const std::uint64_t key = note();
        try {
            send();
        } catch (...) {
            withdraw(key);
            throw;
        }
    }
    void deliver(PacketBufferPtr packet);
    // The requests noted so far, for forgetAwaited.
    std::uint64_t noted() const;
    // Forgets the first `noted` requests whose replies have not come, given up or not, for a
    // module that was told to forget what it had not answered: none of their replies will
    // come, and left in the order, they would take the replies of later requests.
    void forgetAwaited(std::uint64_t noted);

    using ReplyBook::awaited;
    using ReplyBook::claim;
    using ReplyBook::discarded;
    using ReplyBook::dropped;
    using ReplyBook::mostAwaited;
    using ReplyBook::replyTimeout;
    using ReplyBook::setReplyTimeout;
    using ReplyBook::unread;

private:
    std::uint64_t note();
    void withdraw(std::uint64_t key);

    std::uint64_t lastAnswered_ = 0; // every request up to it has its reply
};

} // namespace tolvane
