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
// is handed it. A reply that cannot come any more frees its place: a request given up is
// forgotten once the link lost it, or once it left and its reply has not come within the
// forget time (forgetAfter) since; a reply later than that is taken to be none.
//
// How a reply finds its request is each inbox's own: NumberedReplyInbox for replies that
// echo their request's number (the I2C drivers'), OrderedReplyInbox (OrderedReplyInbox.hpp)
// for replies that carry nothing of their request.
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
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tolvane/PacketBuffer.hpp"
#include "tolvane/PacketQueue.hpp"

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

// A read over several chips, each with claimReplies() and readClaimed(claim): every chip's
// requests are claimed before any is waited for, so that when one raises, the claims not
// taken yet give their requests up and nothing of the read is left to a later one. What each
// chip's readClaimed answers goes to use(chip, answered), in the chips' order.
template <class Use, class... Chips>
void readEachClaimed(Use&& use, Chips&... chips)
{
    ReplyClaim claims[] = {chips.claimReplies()...};
    ReplyClaim* next = claims;
    (use(chips, chips.readClaimed(*next++)), ...);
}

// The same for one chip: what its readClaimed answers.
template <class Chip>
auto readClaimedOf(Chip& chip)
{
    auto claim = chip.claimReplies();
    return chip.readClaimed(claim);
}

// What the inboxes share: the requests in noting order, the reads' claims on them, and the
// wait for their replies. Its state is its own: the inboxes note requests and hand replies to
// them under its lock, through the calls below, and keep only how a reply finds its request.
class ReplyBook {
public:
    static constexpr std::chrono::milliseconds defaultReplyTimeout{2000};
    // Requests awaiting their replies (open, or given up and remembered), at most: a request
    // past them is refused at once. Well below the 16-bit numbers, so that a number is never
    // handed out again while a reply to it may come.
    static constexpr std::size_t mostAwaited = 16384;
    // How long a request given up is remembered once it left, its reply not come: far past
    // any reply of a board that answers (its transfers end within 2 s), within a minute.
    static constexpr std::chrono::milliseconds defaultForgetAfter{30000};

    ReplyBook(const ReplyBook&) = delete;
    ReplyBook& operator=(const ReplyBook&) = delete;

    // The requests noted before it that no other read has claimed.
    ReplyClaim claim();
    // Requests noted whose replies have not come and that are not given up (open ones).
    std::size_t awaited() const;
    // Replies come that no read has taken yet.
    std::size_t unread() const;
    // Requests that reads have claimed and not taken yet (a read waiting for its replies).
    std::size_t claimed() const;
    // Replies let go: those of given-up requests, of no request, second replies, and packets
    // that are no reply.
    std::uint64_t discarded() const { return discarded_.load(std::memory_order_relaxed); }
    // Replies let go for the bound of requests that no read has claimed: those of the
    // requests it gave up, come or to come.
    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

    void setReplyTimeout(std::chrono::milliseconds timeout) { timeout_.store(timeout.count()); }
    std::chrono::milliseconds replyTimeout() const { return std::chrono::milliseconds(timeout_.load()); }
    void setForgetAfter(std::chrono::milliseconds after) { forgetAfter_.store(after.count()); }
    std::chrono::milliseconds forgetAfter() const { return std::chrono::milliseconds(forgetAfter_.load()); }

protected:
    using Clock = std::chrono::steady_clock;
    // Where a request stands. Every change of state goes through ReplyBook::enter and
    // ReplyBook::remove, which keep the counts over the states (requests without a reply,
    // those given up, each claim's missing replies, the unclaimed ones) in step with them.
    enum class State {
        open,            // its reply awaited, by the read that claimed it or the next one to claim
        answered,        // its reply came and waits for its read
        lost,            // answered with nothing: its reply will not come, and its read raises
        givenUp,         // its read gave up, or its send raised: its reply is let go when it comes
        givenUpForBound, // given up for the bound of unclaimed requests: its reply, let go, counts as dropped
    };
    struct Request {
        State state = State::open;
        std::uint64_t claim = 0;  // the claim that holds it; 0 while none does (never once given up)
        std::uint16_t number = 0; // what its reply carries, where replies carry one
        std::optional<Sending> sending; // where its packet went, once its send returned
        std::optional<Clock::time_point> leftBy; // given up, and seen gone out by then
        PacketBufferPtr reply;
    };
    using Requests = std::map<std::uint64_t, Request>; // by noting order
    using Lock = std::unique_lock<std::mutex>;

    static bool givenUp(const Request& r) { return r.state == State::givenUp || r.state == State::givenUpForBound; }
    // Open or given up: its reply has not come.
    static bool awaitsReply(const Request& r) { return r.state == State::open || givenUp(r); }

    // `who` names the owner in errors ("The ADS1119 at I2C address 0x4e"); `bound` is the
    // most requests that no read has claimed; `numbered`: whether replies carry their
    // request's number (for the refusal's text).
    ReplyBook(std::string who, std::size_t bound, bool numbered);
    ~ReplyBook() = default;

    // Sends the request noted under `key` with send(sending), which says where its packet
    // went, and settles it: sent, or, when send() raised, forgotten or given up (failed).
    template <class Send>
    void sendNoted(std::uint64_t key, Send&& send)
    {
        Sending sending;
        try {
            send(sending);
        } catch (...) {
            settle(key, sending, false);
            throw;
        }
        settle(key, sending, true);
    }
    // A request whose reply will not come (the link lost it, or the reply was lost on its
    // way): forgotten when given up, otherwise answered with nothing, so that its read raises.
    void lose(const Lock& lock, Requests::iterator request);

    // The key of the last request noted.
    std::uint64_t lastNoted(const Lock&) const { return notes_; }
    // Requests whose replies have not come, given up or not.
    std::size_t withoutReply(const Lock&) const { return withoutReply_; }
    // Under the lock. A new request, past the bound giving up the oldest unclaimed one; std::runtime_error
    // with nothing noted when mostAwaited requests await their replies.
    Requests::iterator note(const Lock& lock);
    // A request that did not leave: forgotten, and its reply, had it come, let go.
    void withdraw(const Lock& lock, Requests::iterator request);
    // Hands the reply to its request; answers what is to be let go (outside the lock).
    PacketBufferPtr answer(const Lock& lock, Requests::iterator request, PacketBufferPtr reply);
    // A reply that answers no request: counted, and answered to be let go.
    PacketBufferPtr discard(PacketBufferPtr packet);
    // A packet that answers no request and came unasked, kept as the reply of a request of
    // its own for the next read that claims; answers that request's key.
    std::uint64_t keepUnasked(const Lock& lock, PacketBufferPtr packet);
    // Gives up every request noted so far that no read has claimed, so that no later read is
    // handed anything of them: the replies come are let go now (into letGo, to go back to the
    // pool outside the lock), those to come when they come.
    void giveUpUnclaimed(const Lock& lock, std::vector<PacketBufferPtr>& letGo);
    // Under the lock, before a request given up is forgotten: the inbox drops what it holds
    // of it.
    virtual void forgetting(const Lock& lock, Requests::iterator request) = 0;

    // Under the lock: waits, at most the reply time-out, until done() holds, looked at again
    // whenever a request's reply comes or is known not to come.
    template <class Done>
    void awaitReplies(Lock& lock, Done&& done)
    {
        ++replyWaiters_;
        try {
            replied_.wait_until(lock, Clock::now() + replyTimeout(), done);
        } catch (...) {
            --replyWaiters_;
            throw;
        }
        --replyWaiters_;
    }

    // The book's lock, which also guards what an inbox keeps of its requests.
    Lock lockBook() const { return Lock(mutex_); }
    // Under the lock: the first request noted after `key`, and whether an iterator is past
    // the last request.
    Requests::iterator requestAfter(const Lock&, std::uint64_t key) { return requests_.upper_bound(key); }
    bool pastLast(const Lock&, Requests::const_iterator request) const { return request == requests_.end(); }

private:
    friend class ReplyClaim;
    void settle(std::uint64_t key, const Sending& sending, bool sent);
    // Under the lock, for a request whose send raised: forgotten when it surely did not
    // leave (withdraw), otherwise given up, so that its reply, should it come, is let go.
    void failed(const Lock& lock, Requests::iterator request);
    std::deque<PacketBufferPtr> take(ReplyClaim& claim);
    // Gives up what the claim holds; it is taken no more.
    void release(ReplyClaim& claim) noexcept;
    void giveUp(const Lock& lock, ReplyClaim& claim);
    void giveUpForBound(const Lock& lock);
    // The request into `state` (a given-up one seen gone out is timed from now), and out of
    // the book, each with the counts over the states.
    void enter(const Lock& lock, Requests::iterator request, State state, Clock::time_point now = Clock::now());
    Requests::iterator remove(const Lock& lock, Requests::iterator request);
    // Adds (by +1) or takes (by -1) the request to or from the counts of its state.
    void count(Requests::iterator request, int by);
    // Forgets the requests given up whose replies cannot come any more; every request when
    // `all`, otherwise at most every so often.
    void forgetUnanswerable(const Lock& lock, bool all);
    // Whether the request given up is to be forgotten now; notes when it was seen gone out.
    bool unanswerable(Request& request, Clock::time_point now) const;
    void forget(const Lock& lock, Requests::iterator request);
    std::string refusal(const Lock& lock) const;

    mutable std::mutex mutex_;
    Requests requests_;
    const std::string who_;
    const std::size_t bound_;
    const bool numbered_;
    std::atomic<std::int64_t> timeout_{defaultReplyTimeout.count()};
    std::atomic<std::int64_t> forgetAfter_{defaultForgetAfter.count()};
    std::atomic<std::uint64_t> discarded_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::condition_variable answered_;
    std::condition_variable replied_; // an open request is open no more, while replyWaiters_ wait
    std::size_t replyWaiters_ = 0;
    std::unordered_map<std::uint64_t, std::size_t> unanswered_; // by claim: replies it still waits for
    std::uint64_t notes_ = 0;
    std::uint64_t claims_ = 0;
    std::uint64_t firstUnclaimed_ = 1; // every request from it on is unclaimed
    std::size_t unclaimed_ = 0;        // of those, the ones not given up
    std::size_t withoutReply_ = 0; // requests whose replies have not come: open or given up
    std::set<std::uint64_t> givenUp_; // the keys of those given up
    Clock::time_point nextSweep_{};
};

// Replies that carry the number of their request, which the request went out with. A reply
// of no request awaiting its reply (given up and answered since, never asked for, a second
// one) is let go.
class NumberedReplyInbox : public ReplyBook {
public:
    // The number a packet carries, or nothing for a packet that is no reply. It runs on the
    // producer's thread and must not throw.
    using Numbering = std::function<std::optional<std::uint16_t>(const PacketBuffer&)>;

    NumberedReplyInbox(std::string who, std::size_t bound, Numbering numbering);

    // Notes one request, then sends it with send(number), the number its reply must carry,
    // or send(number, sending), which says where its packet went. A request that send() did
    // not send (it threw) is forgotten; one that may have left is given up.
    template <class Send>
    void request(Send&& send)
    {
        const auto [key, number] = note();
        sendNoted(key, [&, number = number](Sending& sending) {
            if constexpr (std::is_invocable_v<Send, std::uint16_t, Sending&>) send(number, sending);
            else send(number);
        });
    }
    // Where the link hands the replies.
    void deliver(PacketBufferPtr packet);

private:
    std::pair<std::uint64_t, std::uint16_t> note();
    void forgetting(const Lock& lock, Requests::iterator request) override;

    const Numbering numbering_;
    // The requests awaiting replies, by number; a number is handed out again only after
    // every other free one was, so that a late reply is long gone when it is.
    std::unordered_map<std::uint16_t, Requests::iterator> byNumber_;
    std::uint16_t nextNumber_ = 0;
};

} // namespace tolvane
