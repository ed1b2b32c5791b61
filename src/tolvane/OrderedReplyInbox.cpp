#include "tolvane/OrderedReplyInbox.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

namespace tolvane {

OrderedReplyInbox::OrderedReplyInbox(std::string who, std::size_t bound, Counting counting)
    : ReplyBook(std::move(who), bound, false), counting_(std::move(counting))
{
}

std::uint64_t OrderedReplyInbox::note()
{
    Lock lock = lockBook();
    return ReplyBook::note(lock)->first;
}

void OrderedReplyInbox::awaitBeforeRestart()
{
    Lock lock = lockBook();
    if (!restart_ && nextCount_ && *nextCount_ > 0) return; // the count tells
    const std::uint64_t last = lastNoted(lock);
    awaitReplies(lock, [&] {
        // Every request up to lastAnswered_ has its reply: those awaiting one come after it.
        for (auto request = requestAfter(lock, lastAnswered_); !pastLast(lock, request) && request->first <= last;
             ++request) {
            const Request& r = request->second;
            if (r.state == State::open && (!r.sending || r.sending->fate() == PacketQueue::Fate::sent)) return false;
        }
        return true;
    });
}

void OrderedReplyInbox::restart(const Sending& telling)
{
    // What is let go is held here to go back to the pool once the lock is released.
    std::vector<PacketBufferPtr> letGo;
    Lock lock = lockBook();
    // Every request up to lastAnswered_ has its reply: those awaiting one come after it.
    std::size_t leftBefore = 0;
    for (auto request = requestAfter(lock, lastAnswered_); !pastLast(lock, request); ++request) {
        const Request& r = request->second;
        if (awaitsReply(r) && (!r.sending || r.sending->fate() == PacketQueue::Fate::sent)) ++leftBefore;
    }
    giveUpUnclaimed(lock, letGo);
    // Told twice with no reply between: a reply from before may be of either count.
    restart_ = Restart{lastNoted(lock), telling, restart_ ? std::nullopt : nextCount_, leftBefore};
}

OrderedReplyInbox::Side OrderedReplyInbox::side(const Lock& lock, std::optional<std::uint32_t> count)
{
    Restart& r = *restart_;
    switch (r.telling.fate()) {
    case PacketQueue::Fate::lost: return Side::notRestarted;
    case PacketQueue::Fate::pending: return Side::before;
    case PacketQueue::Fate::sent: break;
    }
    // Nothing sent after the telling has left, so the sender has been asked nothing since.
    if (nothingLeftAfter(r.telling)) return Side::before;
    // No request from before awaits its reply: nothing from before is to come.
    const auto oldest = oldestAwaiting(lock);
    if (pastLast(lock, oldest) || oldest->first > r.lastBefore) return Side::after;
    if (count && r.countBefore && *r.countBefore > 0) return *count >= *r.countBefore ? Side::before : Side::after;
    if (count && *count != 0) return Side::before; // the count after begins at 0
    // Numbered 0 either way (or not numbered): from before while a request that had left
    // before may still be answered.
    if (r.leftBefore == 0) return Side::after;
    --r.leftBefore;
    return Side::before;
}

bool OrderedReplyInbox::nothingLeftAfter(const Sending& sent)
{
    const PacketQueue* queue = sent.queue;
    return queue != nullptr &&
           (queue->lastTicket() <= sent.ticket || queue->fate(sent.ticket + 1) == PacketQueue::Fate::pending);
}

void OrderedReplyInbox::beginAfresh(const PacketQueue& outgoing)
{
    std::vector<PacketBufferPtr> letGo;
    Lock lock = lockBook();
    giveUpUnclaimed(lock, letGo);
    for (auto request = requestAfter(lock, lastAnswered_); !pastLast(lock, request);) {
        const auto next = std::next(request);
        lose(lock, request);
        request = next;
    }
    lastAnswered_ = lastNoted(lock);
    nextCount_.reset();
    restart_.reset();
    opened_ = Sending{&outgoing, outgoing.lastTicket()};
}

void OrderedReplyInbox::endRestart(const Lock& lock)
{
    for (auto request = requestAfter(lock, lastAnswered_);
         !pastLast(lock, request) && request->first <= restart_->lastBefore;) {
        const auto next = std::next(request);
        lose(lock, request);
        request = next;
    }
    lastAnswered_ = std::max(lastAnswered_, restart_->lastBefore);
    nextCount_ = 0;
    restart_.reset();
}

OrderedReplyInbox::Requests::iterator OrderedReplyInbox::oldestAwaiting(const Lock& lock)
{
    // Every request up to lastAnswered_ has its reply: those awaiting one come after it.
    auto oldest = requestAfter(lock, lastAnswered_);
    while (!pastLast(lock, oldest) && oldest->second.sending &&
           oldest->second.sending->fate() == PacketQueue::Fate::lost) {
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
    Lock lock = lockBook();
    if (!counted.reply) {
        letGo = discard(std::move(packet)); // takes no request's place
        return;
    }
    if (opened_) {
        if (nothingLeftAfter(*opened_)) {
            letGo = discard(std::move(packet)); // an answer to what was asked before the owner began
            return;
        }
        opened_.reset();
    }
    if (restart_) {
        switch (side(lock, counted.count)) {
        case Side::notRestarted: restart_.reset(); break;
        case Side::after: endRestart(lock); break;
        case Side::before: break;
        }
    }
    // A reply from before the restart answers a request from before it, or none.
    const std::uint64_t lastItAnswers = restart_ ? restart_->lastBefore : std::numeric_limits<std::uint64_t>::max();
    auto oldest = oldestAwaiting(lock);
    const auto answers = [&] { return !pastLast(lock, oldest) && oldest->first <= lastItAnswers; };
    if (counted.count) {
        // Replies the sender counted that never came: the oldest requests that many
        // answer none. A count that went back, or past every request, moved for another
        // reason (a restart, replies nobody asked for): it says nothing of these.
        const std::uint32_t gap = nextCount_ ? *counted.count - *nextCount_ : 0;
        if (gap != 0 && gap <= withoutReply(lock)) {
            for (std::uint32_t k = 0; k < gap && answers(); ++k) {
                const auto next = std::next(oldest);
                lastAnswered_ = oldest->first;
                lose(lock, oldest);
                oldest = next;
            }
            oldest = oldestAwaiting(lock);
        }
        nextCount_ = *counted.count + 1;
        if (restart_) restart_->countBefore = nextCount_;
    }
    if (answers()) {
        lastAnswered_ = oldest->first;
        letGo = answer(lock, oldest, std::move(packet));
    } else if (restart_) {
        letGo = discard(std::move(packet)); // from before the restart, and no read's
    } else {
        lastAnswered_ = keepUnasked(lock, std::move(packet));
    }
}

} // namespace tolvane
