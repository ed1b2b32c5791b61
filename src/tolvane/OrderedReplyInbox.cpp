#include "tolvane/OrderedReplyInbox.hpp"

#include <iterator>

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
        if (awaitsReply(request->second)) ReplyBook::withdraw(lock, request);
        request = next;
    }
    nextCount_.reset();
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

} // namespace tolvane
