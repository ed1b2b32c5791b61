#include "tolvane/ReplyInbox.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "kestrum/workers/BoardAnswers.hpp"

namespace tolvane {

ReplyClaim::~ReplyClaim()
{
    if (book_ != nullptr) book_->release(*this);
}

std::deque<PacketBufferPtr> ReplyClaim::take()
{
    if (book_ == nullptr) return {};
    return book_->take(*this);
}

ReplyBook::ReplyBook(std::string who, std::size_t bound, bool numbered)
    : who_(std::move(who)), bound_(std::max<std::size_t>(1, bound)), numbered_(numbered)
{
}

// ---- States and their counts --------------------------------------------------------

void ReplyBook::count(Requests::iterator request, int by)
{
    const auto step = [by](std::size_t& n) { n = by > 0 ? n + 1 : n - 1; };
    Request& r = request->second;
    const bool unclaimed = r.claim == 0 && request->first >= firstUnclaimed_;
    switch (r.state) {
    case State::open:
        step(withoutReply_);
        if (by < 0 && replyWaiters_ != 0) replied_.notify_all();
        if (r.claim != 0) {
            std::size_t& missing = unanswered_[r.claim];
            step(missing);
            if (missing == 0) answered_.notify_all();
        } else if (unclaimed) {
            step(unclaimed_);
        }
        break;
    case State::answered:
    case State::lost:
        if (unclaimed) step(unclaimed_);
        break;
    case State::givenUp:
    case State::givenUpForBound:
        step(withoutReply_);
        if (by > 0) givenUp_.insert(request->first);
        else givenUp_.erase(request->first);
        break;
    }
}

void ReplyBook::enter(const Lock&, Requests::iterator request, State state, Clock::time_point now)
{
    count(request, -1);
    Request& r = request->second;
    r.state = state;
    if (givenUp(r)) {
        r.claim = 0; // no read waits for it any more
        if (r.sending && r.sending->fate() == PacketQueue::Fate::sent) r.leftBy = now;
    }
    count(request, +1);
}

ReplyBook::Requests::iterator ReplyBook::remove(const Lock&, Requests::iterator request)
{
    count(request, -1);
    return requests_.erase(request);
}

// ---- Noting and sending -------------------------------------------------------------

ReplyBook::Requests::iterator ReplyBook::note(const Lock& lock)
{
    forgetUnanswerable(lock, withoutReply_ >= mostAwaited);
    if (withoutReply_ >= mostAwaited) throw std::runtime_error(refusal(lock));
    if (unclaimed_ >= bound_) giveUpForBound(lock);
    const auto request = requests_.emplace_hint(requests_.end(), ++notes_, Request{});
    count(request, +1);
    return request;
}

std::string ReplyBook::refusal(const Lock&) const
{
    std::string text = who_ + ": " + std::to_string(withoutReply_) + " requests await their replies, " +
                       (numbered_ ? "the most whose replies can be told apart" : "the most that are kept in order") +
                       "; no more is asked for until some come";
    // The newest awaiting request tells whether the link sends at all.
    const auto newest = std::find_if(requests_.rbegin(), requests_.rend(), [](const auto& r) { return awaitsReply(r.second); });
    if (newest != requests_.rend() && newest->second.sending &&
        newest->second.sending->fate() == PacketQueue::Fate::pending)
        return text + " (they have not left yet: is the board's link running?)";
    return text + ", or those given up have gone " + std::to_string(forgetAfter().count()) +
           " ms without (board unplugged or not answering?)";
}

void ReplyBook::settle(std::uint64_t key, const Sending& sending, bool wasSent)
{
    PacketBufferPtr reply;
    {
        Lock lock(mutex_);
        const auto request = requests_.find(key);
        // Given up for the bound with its reply come, and let go since: nothing to take back.
        if (request == requests_.end()) return;
        request->second.sending = sending;
        if (wasSent) return;
        // Its reply, should it have come, goes with it: held here to go back to the pool
        // outside the lock.
        reply = std::move(request->second.reply);
        failed(lock, request);
    }
}

void ReplyBook::failed(const Lock& lock, Requests::iterator request)
{
    Request& r = request->second;
    // Nothing known to have gone out, or surely not: as if never asked.
    if (r.sending->queue == nullptr || r.sending->fate() == PacketQueue::Fate::lost || !awaitsReply(r)) {
        forgetting(lock, request);
        withdraw(lock, request);
        return;
    }
    // It may still reach the board: its reply, should it come, answers nobody.
    if (r.state == State::open) enter(lock, request, State::givenUp);
}

void ReplyBook::withdraw(const Lock& lock, Requests::iterator request)
{
    // Its reply came all the same; the call that asked raised, so no read is handed it.
    if (!awaitsReply(request->second)) discarded_.fetch_add(1, std::memory_order_relaxed);
    remove(lock, request);
}

// ---- Replies ------------------------------------------------------------------------

PacketBufferPtr ReplyBook::answer(const Lock& lock, Requests::iterator request, PacketBufferPtr reply)
{
    Request& r = request->second;
    switch (r.state) {
    case State::answered:
    case State::lost: return discard(std::move(reply)); // a second reply to one request
    case State::givenUp:
    case State::givenUpForBound:
        // Late: its read has given up, or the bound did.
        (r.state == State::givenUpForBound ? dropped_ : discarded_).fetch_add(1, std::memory_order_relaxed);
        remove(lock, request);
        return reply;
    case State::open: break;
    }
    r.reply = std::move(reply);
    enter(lock, request, State::answered);
    return nullptr;
}

void ReplyBook::lose(const Lock& lock, Requests::iterator request)
{
    Request& r = request->second;
    if (givenUp(r)) forget(lock, request);
    else if (r.state == State::open) enter(lock, request, State::lost);
}

PacketBufferPtr ReplyBook::discard(PacketBufferPtr packet)
{
    discarded_.fetch_add(1, std::memory_order_relaxed);
    return packet;
}

std::uint64_t ReplyBook::keepUnasked(const Lock& lock, PacketBufferPtr packet)
{
    if (unclaimed_ >= bound_) giveUpForBound(lock);
    Request kept;
    kept.state = State::answered;
    kept.reply = std::move(packet);
    count(requests_.emplace_hint(requests_.end(), ++notes_, std::move(kept)), +1);
    return notes_;
}

// ---- Giving up and forgetting ---------------------------------------------------------

void ReplyBook::giveUpForBound(const Lock& lock)
{
    // The oldest unclaimed request that is not given up already.
    auto oldest = requests_.lower_bound(firstUnclaimed_);
    while (oldest != requests_.end() && givenUp(oldest->second)) ++oldest;
    if (oldest == requests_.end()) return;
    const std::uint64_t key = oldest->first;
    if (oldest->second.state == State::open) {
        enter(lock, oldest, State::givenUpForBound);
    } else {
        // Nobody read it: let go, and counted where the drops of the owner's queues are.
        dropped_.fetch_add(1, std::memory_order_relaxed);
        remove(lock, oldest);
    }
    firstUnclaimed_ = key + 1; // those before it are claimed or given up
}

void ReplyBook::giveUpUnclaimed(const Lock& lock, std::vector<PacketBufferPtr>& letGo)
{
    const auto now = Clock::now();
    for (auto request = requests_.lower_bound(firstUnclaimed_); request != requests_.end();) {
        switch (request->second.state) {
        case State::open:
            enter(lock, request, State::givenUp, now);
            ++request;
            break;
        case State::answered:
            discarded_.fetch_add(1, std::memory_order_relaxed);
            letGo.push_back(std::move(request->second.reply));
            request = remove(lock, request);
            break;
        case State::lost: request = remove(lock, request); break;
        case State::givenUp:
        case State::givenUpForBound: ++request; break;
        }
    }
    firstUnclaimed_ = notes_ + 1;
}

bool ReplyBook::unanswerable(Request& r, Clock::time_point now) const
{
    if (!r.sending) return false; // still on its way out
    switch (r.sending->fate()) {
    case PacketQueue::Fate::lost: return true;
    case PacketQueue::Fate::pending: return false; // not gone yet: its wait has not begun
    case PacketQueue::Fate::sent: break;
    }
    if (!r.leftBy) r.leftBy = now;
    return now - *r.leftBy >= forgetAfter();
}

void ReplyBook::forgetUnanswerable(const Lock& lock, bool all)
{
    if (givenUp_.empty()) return;
    const auto now = Clock::now();
    if (!all && now < nextSweep_) return;
    // Often enough that a request is forgotten soon after its time; rarely enough that a
    // board with many requests given up costs little per request.
    nextSweep_ = now + std::min<Clock::duration>(forgetAfter() / 8, std::chrono::seconds(1));
    for (auto key = givenUp_.begin(); key != givenUp_.end();) {
        const auto request = requests_.find(*key++);
        if (request != requests_.end() && unanswerable(request->second, now)) forget(lock, request);
    }
}

void ReplyBook::forget(const Lock& lock, Requests::iterator request)
{
    forgetting(lock, request);
    remove(lock, request);
}

// ---- Claims -------------------------------------------------------------------------

ReplyClaim ReplyBook::claim()
{
    Lock lock(mutex_);
    const std::uint64_t id = ++claims_;
    std::size_t& unanswered = unanswered_[id];
    unanswered = 0;
    for (auto request = requests_.lower_bound(firstUnclaimed_); request != requests_.end(); ++request) {
        Request& r = request->second;
        if (givenUp(r)) continue; // no read's any more
        r.claim = id;
        if (r.state == State::open) ++unanswered;
    }
    ReplyClaim claim(*this, id, firstUnclaimed_, notes_);
    firstUnclaimed_ = notes_ + 1;
    unclaimed_ = 0;
    return claim;
}

std::deque<PacketBufferPtr> ReplyBook::take(ReplyClaim& claim)
{
    using Clock = std::chrono::steady_clock;
    // What the board did, for the served call that reads (kestrum/workers/BoardAnswers.hpp), told once the
    // book's lock is let go: the calls that its element's silence refuses are answered meanwhile,
    // and the link's reader does not wait for that. The board is the one whose link the claim's
    // requests went out through.
    struct Tell {
        int heard = 0;
        kestrum::BoardKey board = kestrum::anyBoard;
        ~Tell()
        {
            if (heard < 0) kestrum::boardTimedOut(board);
            else if (heard > 0) kestrum::boardAnswered(board);
        }
    } tell;
    Lock lock(mutex_);
    const std::size_t& missing = unanswered_[claim.id_];
    const auto deadline = Clock::now() + replyTimeout();
    try {
        answered_.wait_until(lock, deadline, [&] { return missing == 0; });
    } catch (...) {
        giveUp(lock, claim);
        throw;
    }
    std::size_t asked = 0, lost = 0;
    for (auto request = requests_.lower_bound(claim.first_); request != requests_.end() && request->first <= claim.last_;
         ++request) {
        if (request->second.claim != claim.id_) continue;
        ++asked;
        lost += request->second.state == State::lost;
        const auto& sending = request->second.sending;
        if (tell.board == kestrum::anyBoard && sending && sending->queue) tell.board = sending->queue->board();
    }
    if (missing != 0) tell.heard = -1;
    else if (asked > lost) tell.heard = 1;
    if (missing != 0 || lost != 0) {
        const std::string text =
            missing != 0 ? who_ + ": " + std::to_string(missing) + " of " + std::to_string(asked) +
                               " replies did not come within " + std::to_string(replyTimeout().count()) +
                               " ms (board unplugged or not answering?)"
                         : who_ + ": " + std::to_string(lost) + " of " + std::to_string(asked) +
                               " replies were lost on their way and will not come";
        giveUp(lock, claim);
        throw std::runtime_error(text);
    }
    std::deque<PacketBufferPtr> replies;
    for (auto request = requests_.lower_bound(claim.first_); request != requests_.end() &&
                                                             request->first <= claim.last_;) {
        if (request->second.claim != claim.id_) {
            ++request;
            continue;
        }
        replies.push_back(std::move(request->second.reply));
        request = remove(lock, request);
    }
    unanswered_.erase(claim.id_);
    claim.book_ = nullptr;
    return replies;
}

void ReplyBook::release(ReplyClaim& claim) noexcept
{
    Lock lock(mutex_);
    giveUp(lock, claim);
}

void ReplyBook::giveUp(const Lock& lock, ReplyClaim& claim)
{
    // Whatever of theirs came goes with them; what is still to come is let go when it does.
    const auto now = Clock::now();
    for (auto request = requests_.lower_bound(claim.first_); request != requests_.end() &&
                                                             request->first <= claim.last_;) {
        Request& r = request->second;
        if (r.claim != claim.id_) {
            ++request;
            continue;
        }
        if (r.state == State::open) {
            enter(lock, request, State::givenUp, now);
            ++request;
            continue;
        }
        if (r.state == State::answered) discarded_.fetch_add(1, std::memory_order_relaxed);
        request = remove(lock, request);
    }
    unanswered_.erase(claim.id_);
    claim.book_ = nullptr;
}

std::size_t ReplyBook::awaited() const
{
    std::lock_guard lock(mutex_);
    return withoutReply_ - givenUp_.size();
}

std::size_t ReplyBook::unread() const
{
    std::lock_guard lock(mutex_);
    return requests_.size() - withoutReply_;
}

std::size_t ReplyBook::claimed() const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(requests_.begin(), requests_.end(), [](const auto& r) { return r.second.claim != 0; }));
}

NumberedReplyInbox::NumberedReplyInbox(std::string who, std::size_t bound, Numbering numbering)
    : ReplyBook(std::move(who), bound, true), numbering_(std::move(numbering))
{
}

std::pair<std::uint64_t, std::uint16_t> NumberedReplyInbox::note()
{
    Lock lock = lockBook();
    const auto request = ReplyBook::note(lock);
    // Fewer requests await replies than there are numbers: a free one comes soon.
    while (byNumber_.count(nextNumber_) != 0) ++nextNumber_;
    const std::uint16_t number = nextNumber_++;
    request->second.number = number;
    byNumber_.emplace(number, request);
    return {request->first, number};
}

void NumberedReplyInbox::forgetting(const Lock&, Requests::iterator request)
{
    const auto numbered = byNumber_.find(request->second.number);
    if (numbered != byNumber_.end() && numbered->second == request) byNumber_.erase(numbered);
}

void NumberedReplyInbox::deliver(PacketBufferPtr packet)
{
    if (!packet) return;
    const auto number = numbering_(*packet);
    // What is let go is held here to go back to the pool once the lock is released.
    PacketBufferPtr letGo;
    {
        Lock lock = lockBook();
        const auto numbered = number ? byNumber_.find(*number) : byNumber_.end();
        if (numbered == byNumber_.end()) {
            letGo = discard(std::move(packet)); // no reply, or of no request awaiting one
        } else {
            const auto request = numbered->second;
            byNumber_.erase(numbered);
            letGo = answer(lock, request, std::move(packet));
        }
    }
}

} // namespace tolvane
