#include "tolvane/ReplyInbox.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>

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

ReplyBook::ReplyBook(std::string who, std::size_t bound) : who_(std::move(who)), bound_(std::max<std::size_t>(1, bound))
{
}

ReplyBook::Requests::iterator ReplyBook::note(const Lock& lock)
{
    if (awaiting_ >= mostAwaited)
        throw std::runtime_error(who_ + ": " + std::to_string(awaiting_) +
                                 " requests await their replies, the most whose replies can be told apart; no more "
                                 "is asked for until some come (board unplugged or not answering?)");
    if (unclaimed_ >= bound_) giveUpForBound(lock);
    const auto request = requests_.emplace_hint(requests_.end(), ++notes_, Request{});
    ++unclaimed_;
    ++awaiting_;
    return request;
}

std::uint64_t ReplyBook::keep(const Lock& lock, PacketBufferPtr packet)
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
        --awaiting_;
        if (r.givenUp) {
            --givenUp_;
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
    --awaiting_;
    if (r.givenUp) {
        // Late: its read has given up, or the bound did.
        (r.forBound ? dropped_ : discarded_).fetch_add(1, std::memory_order_relaxed);
        --givenUp_;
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

void ReplyBook::giveUpForBound(const Lock&)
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
    r.givenUp = true;
    r.forBound = true;
    ++givenUp_;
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
    Lock lock(mutex_);
    const std::size_t& missing = unanswered_[claim.id_];
    const auto deadline = Clock::now() + replyTimeout();
    try {
        answered_.wait_until(lock, deadline, [&] { return missing == 0; });
    } catch (...) {
        giveUp(lock, claim);
        throw;
    }
    if (missing != 0) {
        std::size_t asked = 0;
        for (auto request = requests_.lower_bound(claim.first_);
             request != requests_.end() && request->first <= claim.last_; ++request)
            asked += request->second.claim == claim.id_;
        const std::string text = who_ + ": " + std::to_string(missing) + " of " + std::to_string(asked) +
                                 " replies did not come within " + std::to_string(replyTimeout().count()) +
                                 " ms (board unplugged or not answering?)";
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

void ReplyBook::giveUp(const Lock&, ReplyClaim& claim)
{
    // Whatever of theirs came goes with them; what is still to come is let go when it does.
    for (auto request = requests_.lower_bound(claim.first_); request != requests_.end() &&
                                                             request->first <= claim.last_;) {
        Request& r = request->second;
        if (r.claim != claim.id_) {
            ++request;
            continue;
        }
        if (r.answered) {
            discarded_.fetch_add(1, std::memory_order_relaxed);
            request = requests_.erase(request);
            continue;
        }
        r.claim = 0;
        r.givenUp = true;
        ++givenUp_;
        ++request;
    }
    unanswered_.erase(claim.id_);
    claim.book_ = nullptr;
}

std::size_t ReplyBook::awaited() const
{
    std::lock_guard lock(mutex_);
    return awaiting_ - givenUp_;
}

std::size_t ReplyBook::unread() const
{
    std::lock_guard lock(mutex_);
    return requests_.size() - awaiting_;
}

NumberedReplyInbox::NumberedReplyInbox(std::string who, std::size_t bound, Numbering numbering)
    : ReplyBook(std::move(who), bound), numbering_(std::move(numbering))
{
}

std::pair<std::uint64_t, std::uint16_t> NumberedReplyInbox::note()
{
    Lock lock(mutex_);
    const auto request = ReplyBook::note(lock);
    // Fewer requests await replies than there are numbers: a free one comes soon.
    while (byNumber_.count(nextNumber_) != 0) ++nextNumber_;
    const std::uint16_t number = nextNumber_++;
    byNumber_.emplace(number, request);
    return {request->first, number};
}

void NumberedReplyInbox::withdraw(std::uint64_t key, std::uint16_t number)
{
    PacketBufferPtr reply;
    {
        Lock lock(mutex_);
        const auto request = requests_.find(key);
        // Given up for the bound with its reply come, and let go since: nothing to take back.
        if (request == requests_.end()) return;
        const auto numbered = byNumber_.find(number);
        if (numbered != byNumber_.end() && numbered->second == request) byNumber_.erase(numbered);
        reply = std::move(request->second.reply);
        ReplyBook::withdraw(lock, request);
    }
}

void NumberedReplyInbox::deliver(PacketBufferPtr packet)
{
    if (!packet) return;
    const auto number = numbering_(*packet);
    PacketBufferPtr letGo;
    {
        Lock lock(mutex_);
        const auto numbered = number ? byNumber_.find(*number) : byNumber_.end();
        if (numbered == byNumber_.end()) {
            letGo = discard(std::move(packet)); // no reply, or of no request awaiting one
        } else {
            const auto request = numbered->second;
            byNumber_.erase(numbered);
            letGo = answer(lock, request, std::move(packet));
        }
    }
    // Back to the pool outside the lock.
}

OrderedReplyInbox::OrderedReplyInbox(std::string who, std::size_t bound) : ReplyBook(std::move(who), bound) {}

std::uint64_t OrderedReplyInbox::note()
{
    Lock lock(mutex_);
    return ReplyBook::note(lock)->first;
}

void OrderedReplyInbox::withdraw(std::uint64_t key)
{
    PacketBufferPtr reply;
    {
        Lock lock(mutex_);
        const auto request = requests_.find(key);
        if (request == requests_.end()) return;
        reply = std::move(request->second.reply);
        ReplyBook::withdraw(lock, request);
    }
}

std::uint64_t OrderedReplyInbox::noted() const
{
    Lock lock(mutex_);
    return lastNoted(lock);
}

void OrderedReplyInbox::forgetAwaited(std::uint64_t noted)
{
    Lock lock(mutex_);
    // Every request up to lastAnswered_ has its reply: those awaiting one come after it.
    for (auto request = requests_.upper_bound(lastAnswered_); request != requests_.end() && request->first <= noted;) {
        const auto next = std::next(request);
        if (!request->second.answered) ReplyBook::withdraw(lock, request);
        request = next;
    }
}

void OrderedReplyInbox::deliver(PacketBufferPtr packet)
{
    if (!packet) return;
    PacketBufferPtr letGo;
    {
        Lock lock(mutex_);
        // Every request up to lastAnswered_ has its reply: this one answers the next.
        const auto oldest = requests_.upper_bound(lastAnswered_);
        if (oldest == requests_.end()) {
            lastAnswered_ = keep(lock, std::move(packet));
        } else {
            lastAnswered_ = oldest->first;
            letGo = answer(lock, oldest, std::move(packet));
        }
    }
}

} // namespace tolvane
