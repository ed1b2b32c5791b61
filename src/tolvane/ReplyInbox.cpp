#include "tolvane/ReplyInbox.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "kestrum/BoardAnswers.hpp"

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

ReplyBook::Requests::iterator ReplyBook::note(const Lock& lock)
{
    forgetUnanswerable(lock, withoutReply_ >= mostAwaited);
    if (withoutReply_ >= mostAwaited) throw std::runtime_error(refusal(lock));
    if (unclaimed_ >= bound_) giveUpForBound(lock);
    const auto request = requests_.emplace_hint(requests_.end(), ++notes_, Request{});
    ++unclaimed_;
    ++withoutReply_;
    return request;
}

std::string ReplyBook::refusal(const Lock&) const
{
    std::string text = who_ + ": " + std::to_string(withoutReply_) + " requests await their replies, " +
                       (numbered_ ? "the most whose replies can be told apart" : "the most that are kept in order") +
                       "; no more is asked for until some come";
    // The newest awaiting request tells whether the link sends at all.
    const auto newest = std::find_if(requests_.rbegin(), requests_.rend(), [](const auto& r) { return !r.second.answered; });
    if (newest != requests_.rend() && newest->second.sending.fate() == PacketQueue::Fate::pending)
        return text + " (they have not left yet: is the board's link running?)";
    return text + ", or those given up have gone " + std::to_string(forgetAfter().count()) +
           " ms without (board unplugged or not answering?)";
}

void ReplyBook::settle(std::uint64_t key, const Sending& sending, bool wasSent)
{
    PacketBufferPtr reply;
    {
        Lock lock(mutex_);
        if (wasSent) {
            sent(lock, key, sending);
            return;
        }
        const auto request = requests_.find(key);
        // Given up for the bound with its reply come, and let go since: nothing to take back.
        if (request == requests_.end()) return;
        // Its reply, should it have come, goes with it: held here to go back to the pool
        // outside the lock.
        reply = std::move(request->second.reply);
        failed(lock, key, sending);
    }
}

void ReplyBook::sent(const Lock&, std::uint64_t key, const Sending& sending)
{
    const auto request = requests_.find(key);
    if (request == requests_.end()) return;
    request->second.sending = sending;
    request->second.inSend = false;
}

void ReplyBook::failed(const Lock& lock, std::uint64_t key, const Sending& sending)
{
    const auto request = requests_.find(key);
    if (request == requests_.end()) return;
    Request& r = request->second;
    r.sending = sending;
    r.inSend = false;
    // Nothing known to have gone out, or surely not: as if never asked.
    if (sending.queue == nullptr || sending.fate() == PacketQueue::Fate::lost || r.answered) {
        forgetting(lock, request);
        withdraw(lock, request);
        return;
    }
    // It may still reach the board: its reply, should it come, answers nobody.
    if (r.givenUp) return;
    if (r.claim != 0) {
        if (--unanswered_[r.claim] == 0) answered_.notify_all();
        r.claim = 0;
    } else if (request->first >= firstUnclaimed_) {
        --unclaimed_;
    }
    markGivenUp(lock, request, Clock::now());
}

void ReplyBook::lose(const Lock& lock, Requests::iterator request)
{
    Request& r = request->second;
    if (r.answered) return;
    if (r.givenUp) {
        forget(lock, request);
        return;
    }
    --withoutReply_;
    r.answered = true;
    r.lost = true;
    if (r.claim != 0 && --unanswered_[r.claim] == 0) answered_.notify_all();
}

void ReplyBook::markGivenUp(const Lock&, Requests::iterator request, Clock::time_point now)
{
    Request& r = request->second;
    r.givenUp = true;
    if (!r.inSend && r.sending.fate() == PacketQueue::Fate::sent) r.leftBy = now;
    givenUp_.insert(request->first);
}

bool ReplyBook::unanswerable(Request& r, Clock::time_point now) const
{
    if (r.inSend) return false; // still on its way out
    switch (r.sending.fate()) {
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
    --withoutReply_;
    givenUp_.erase(request->first);
    requests_.erase(request);
}

std::uint64_t ReplyBook::keepUnasked(const Lock& lock, PacketBufferPtr packet)
{
    if (unclaimed_ >= bound_) giveUpForBound(lock);
    Request kept;
    kept.answered = true;
    kept.reply = std::move(packet);
    requests_.emplace_hint(requests_.end(), ++notes_, std::move(kept));
    ++unclaimed_;
    return notes_;
}

void ReplyBook::withdraw(const Lock&, Requests::iterator request)
{
    Request& r = request->second;
    if (r.answered) {
        // Its reply came all the same; the call that asked raised, so no read is handed it.
        discarded_.fetch_add(1, std::memory_order_relaxed);
    } else {
        --withoutReply_;
        if (r.givenUp) {
            givenUp_.erase(request->first);
        } else if (r.claim != 0) {
            if (--unanswered_[r.claim] == 0) answered_.notify_all();
        }
    }
    if (!r.givenUp && r.claim == 0 && request->first >= firstUnclaimed_) --unclaimed_;
    requests_.erase(request);
}

PacketBufferPtr ReplyBook::answer(const Lock&, Requests::iterator request, PacketBufferPtr reply)
{
    Request& r = request->second;
    if (r.answered) return discard(std::move(reply)); // a second reply to one request
    --withoutReply_;
    if (r.givenUp) {
        // Late: its read has given up, or the bound did.
        (r.givenUpForBound ? dropped_ : discarded_).fetch_add(1, std::memory_order_relaxed);
        givenUp_.erase(request->first);
        requests_.erase(request);
        return reply;
    }
    r.answered = true;
    r.reply = std::move(reply);
    if (r.claim != 0 && --unanswered_[r.claim] == 0) answered_.notify_all();
    return nullptr;
}

PacketBufferPtr ReplyBook::discard(PacketBufferPtr packet)
{
    discarded_.fetch_add(1, std::memory_order_relaxed);
    return packet;
}

void ReplyBook::giveUpForBound(const Lock& lock)
{
    const auto oldest = requests_.lower_bound(firstUnclaimed_);
    if (oldest == requests_.end()) return;
    firstUnclaimed_ = oldest->first + 1;
    --unclaimed_;
    Request& r = oldest->second;
    if (r.answered) {
        // Nobody read it: let go, and counted where the drops of the owner's queues are.
        dropped_.fetch_add(1, std::memory_order_relaxed);
        requests_.erase(oldest);
        return;
    }
    r.givenUpForBound = true;
    markGivenUp(lock, oldest, Clock::now());
}

ReplyClaim ReplyBook::claim()
{
    Lock lock(mutex_);
    const std::uint64_t id = ++claims_;
    std::size_t unanswered = 0;
    for (auto request = requests_.lower_bound(firstUnclaimed_); request != requests_.end(); ++request) {
        request->second.claim = id;
        if (!request->second.answered) ++unanswered;
    }
    ReplyClaim claim(*this, id, firstUnclaimed_, notes_);
    firstUnclaimed_ = notes_ + 1;
    unclaimed_ = 0;
    unanswered_[id] = unanswered;
    return claim;
}

std::deque<PacketBufferPtr> ReplyBook::take(ReplyClaim& claim)
{
    using Clock = std::chrono::steady_clock;
    // What the board did, for the served call that reads (kestrum/BoardAnswers.hpp), told once the
    // book's lock is let go: the calls that its element's silence refuses are answered meanwhile,
    // and the link's reader does not wait for that.
    struct Tell {
        int heard = 0;
        ~Tell()
        {
            if (heard < 0) kestrum::boardTimedOut();
            else if (heard > 0) kestrum::boardAnswered();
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
        lost += request->second.lost;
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
        request = requests_.erase(request);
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
        if (r.answered) {
            if (!r.lost) discarded_.fetch_add(1, std::memory_order_relaxed);
            request = requests_.erase(request);
            continue;
        }
        r.claim = 0;
        markGivenUp(lock, request, now);
        ++request;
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

OrderedReplyInbox::OrderedReplyInbox(std::string who, std::size_t bound, Counting counting)
    : ReplyBook(std::move(who), bound, false), counting_(std::move(counting))
{
}

std::uint64_t OrderedReplyInbox::note()
{
    Lock lock = lockBook();
    return ReplyBook::note(lock)->first;
}

std::uint64_t OrderedReplyInbox::noted() const
{
    Lock lock = lockBook();
    return lastNoted(lock);
}

void OrderedReplyInbox::forgetAwaited(std::uint64_t noted)
{
    Lock lock = lockBook();
    // Every request up to lastAnswered_ has its reply: those awaiting one come after it.
    for (auto request = requestAfter(lock, lastAnswered_); !pastLast(lock, request) && request->first <= noted;) {
        const auto next = std::next(request);
        if (!request->second.answered) ReplyBook::withdraw(lock, request);
        request = next;
    }
    nextCount_.reset();
}

OrderedReplyInbox::Requests::iterator OrderedReplyInbox::oldestAwaiting(const Lock& lock)
{
    // Every request up to lastAnswered_ has its reply: those awaiting one come after it.
    auto oldest = requestAfter(lock, lastAnswered_);
    while (!pastLast(lock, oldest) && oldest->second.sending.fate() == PacketQueue::Fate::lost) {
        // Never reached the board: it answers no reply.
        const auto next = std::next(oldest);
        lastAnswered_ = oldest->first;
        lose(lock, oldest);
        oldest = next;
    }
    return oldest;
}

void OrderedReplyInbox::deliver(PacketBufferPtr packet)
{
    if (!packet) return;
    const Counted counted = counting_ ? counting_(*packet) : Counted{};
    // What is let go is held here to go back to the pool once the lock is released.
    PacketBufferPtr letGo;
    {
        Lock lock = lockBook();
        if (!counted.reply) {
            letGo = discard(std::move(packet)); // takes no request's place
            return;
        }
        auto oldest = oldestAwaiting(lock);
        if (counted.count) {
            // Replies the sender counted that never came: the oldest requests that many
            // answer none. A count that went back, or past every request, moved for another
            // reason (a restart, replies nobody asked for): it says nothing of these.
            const std::uint32_t gap = nextCount_ ? *counted.count - *nextCount_ : 0;
            if (gap != 0 && gap <= withoutReply(lock)) {
                for (std::uint32_t k = 0; k < gap && !pastLast(lock, oldest); ++k) {
                    const auto next = std::next(oldest);
                    lastAnswered_ = oldest->first;
                    lose(lock, oldest);
                    oldest = next;
                }
                oldest = oldestAwaiting(lock);
            }
            nextCount_ = *counted.count + 1;
        }
        if (pastLast(lock, oldest)) {
            lastAnswered_ = keepUnasked(lock, std::move(packet));
        } else {
            lastAnswered_ = oldest->first;
            letGo = answer(lock, oldest, std::move(packet));
        }
    }
}

} // namespace tolvane
