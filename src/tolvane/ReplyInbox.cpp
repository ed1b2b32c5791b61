#include "tolvane/ReplyInbox.hpp"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace tolvane {

namespace {
// With a numbering, open and remembered requests together must leave sequence numbers free.
constexpr std::size_t mostNumberedUnread = 16384;
} // namespace

ReplyInbox::ReplyInbox(std::size_t bound, Numbering numbering)
    : Inbox(bound), numbering_(std::move(numbering)),
      kept_(std::max<std::size_t>(1, numbering_ ? std::min(bound, mostNumberedUnread) : bound))
{
}

std::pair<std::uint64_t, std::uint16_t> ReplyInbox::note()
{
    std::lock_guard lock(mutex_);
    if (unclaimed_ >= kept_) giveUpForBound();
    const std::uint64_t key = ++notes_;
    Open open;
    if (numbering_) {
        std::uint16_t sequence = nextSequence_;
        while (bySequence_.count(sequence) != 0) ++sequence;
        nextSequence_ = static_cast<std::uint16_t>(sequence + 1);
        open.sequence = sequence;
        bySequence_.emplace(sequence, key);
    }
    const std::uint16_t sequence = open.sequence;
    opens_.emplace(key, std::move(open));
    ++unclaimed_;
    return {key, sequence};
}

void ReplyInbox::withdraw(std::uint64_t key)
{
    std::lock_guard lock(mutex_);
    const auto open = opens_.find(key);
    // Given up and forgotten meanwhile, or answered all the same: nothing to take back.
    if (open == opens_.end() || open->second.answered) return;
    if (open->second.givenUp) {
        --givenUp_;
    } else if (open->second.read != 0) {
        answeredFor(open->second.read);
    } else {
        --unclaimed_;
    }
    erase(open);
    sorted_.notify_all();
}

ReplyInbox::Opens::iterator ReplyInbox::erase(Opens::iterator open)
{
    if (numbering_) bySequence_.erase(open->second.sequence);
    return opens_.erase(open);
}

void ReplyInbox::sortArrivals()
{
    // Counted before taking: whatever comes after wakes the next wait on the queue.
    sortedArrivals_ = arrivals();
    std::deque<PacketBufferPtr> packets = takeWaiting();
    const std::uint64_t drops = PacketQueue::dropped();
    for (auto& packet : packets) {
        if (numbering_) answerByNumber(std::move(packet));
        else answerInOrder(std::move(packet));
    }
    // A full queue drops only what comes after everything it holds.
    for (; sortedDrops_ < drops; ++sortedDrops_)
        if (!numbering_) answerInOrder(nullptr);
}

void ReplyInbox::settle(Open& open, PacketBufferPtr packet)
{
    open.answered = true;
    open.arrival = ++arrivalCount_;
    open.reply = std::move(packet);
    if (open.read != 0) answeredFor(open.read);
}

void ReplyInbox::answeredFor(std::uint64_t read)
{
    const auto waiting = waiting_.find(read);
    if (waiting != waiting_.end() && waiting->second > 0) --waiting->second;
}

void ReplyInbox::answerByNumber(PacketBufferPtr packet)
{
    const auto sequence = numbering_(*packet);
    const auto key = sequence ? bySequence_.find(*sequence) : bySequence_.end();
    if (key == bySequence_.end()) {
        discarded_.fetch_add(1, std::memory_order_relaxed); // no reply, or of no open request
        return;
    }
    const auto open = opens_.find(key->second);
    if (open->second.givenUp) {
        // Late: its read has given up.
        (open->second.forBound ? overflowed_ : discarded_).fetch_add(1, std::memory_order_relaxed);
        --givenUp_;
        erase(open);
        return;
    }
    if (open->second.answered) {
        discarded_.fetch_add(1, std::memory_order_relaxed); // a second reply to one request
        return;
    }
    settle(open->second, std::move(packet));
}

void ReplyInbox::answerInOrder(PacketBufferPtr packet)
{
    // The answered requests come first: replies answer them in order.
    const auto open = opens_.upper_bound(lastAnswered_);
    if (open == opens_.end()) {
        if (packet) unasked_.emplace_back(++arrivalCount_, std::move(packet));
        return;
    }
    lastAnswered_ = open->first;
    settle(open->second, std::move(packet));
}

void ReplyInbox::giveUp(Opens::iterator open, bool forBound)
{
    Open& request = open->second;
    if (request.answered) {
        // Its reply came, but nobody will read it.
        if (request.reply) (forBound ? overflowed_ : discarded_).fetch_add(1, std::memory_order_relaxed);
        erase(open);
        return;
    }
    if (!numbering_) {
        // Nothing tells its reply from another's: forgotten, it leaves the order to the rest.
        erase(open);
        return;
    }
    request.read = 0;
    request.givenUp = true;
    request.forBound = forBound;
    if (++givenUp_ <= keptGivenUp) return;
    // The oldest is forgotten; its reply would be of no open request, let go all the same.
    for (auto oldest = opens_.begin(); oldest != opens_.end(); ++oldest)
        if (oldest->second.givenUp) {
            erase(oldest);
            --givenUp_;
            return;
        }
}

void ReplyInbox::giveUpForBound()
{
    const auto oldest = opens_.lower_bound(firstUnclaimed_);
    if (oldest == opens_.end()) return;
    firstUnclaimed_ = oldest->first + 1;
    --unclaimed_;
    giveUp(oldest, true);
}

std::size_t ReplyInbox::awaited() const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(opens_.begin(), opens_.end(), [](const auto& open) {
        return !open.second.answered && !open.second.givenUp;
    }));
}

std::deque<PacketBufferPtr> ReplyInbox::takeReplies(const std::string& who)
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(mutex_);
    // This read's requests: those noted before it that no other read claimed.
    const std::uint64_t me = ++reads_;
    const std::uint64_t first = firstUnclaimed_;
    std::size_t unanswered = 0;
    for (auto open = opens_.lower_bound(first); open != opens_.end(); ++open) {
        open->second.read = me;
        if (!open->second.answered) ++unanswered;
    }
    const std::uint64_t last = notes_;
    firstUnclaimed_ = last + 1;
    unclaimed_ = 0;
    waiting_[me] = unanswered;
    struct Done {
        std::unordered_map<std::uint64_t, std::size_t>& waiting;
        std::uint64_t me;
        ~Done() { waiting.erase(me); }
    } done{waiting_, me};
    const auto mine = [&] { return std::make_pair(opens_.lower_bound(first), opens_.upper_bound(last)); };

    const auto deadline = Clock::now() + replyTimeout();
    for (;;) {
        if (!sorting_) sortArrivals();
        if (waiting_[me] == 0) break;
        const auto now = Clock::now();
        if (now >= deadline) {
            // Given up, with whatever of theirs came.
            std::size_t asked = 0;
            for (auto [open, end] = mine(); open != end;) {
                const auto next = std::next(open);
                if (open->second.read == me) {
                    ++asked;
                    giveUp(open, false);
                }
                open = next;
            }
            const std::size_t missing = waiting_[me];
            throw std::runtime_error(who + ": " + std::to_string(missing) + " of " + std::to_string(asked) +
                                     " replies did not come within " + std::to_string(replyTimeout().count()) +
                                     " ms (board unplugged or not answering?)");
        }
        if (sorting_) {
            sorted_.wait_until(lock, deadline);
            continue;
        }
        // This read waits on the queue, and sorts what comes for every read.
        sorting_ = true;
        const std::uint64_t seen = sortedArrivals_;
        lock.unlock();
        try {
            awaitArrivals(seen + 1, std::chrono::ceil<std::chrono::milliseconds>(deadline - now), [] { return 0; });
        } catch (...) {
            lock.lock();
            sorting_ = false;
            sorted_.notify_all();
            throw;
        }
        lock.lock();
        sorting_ = false;
        sortArrivals();
        sorted_.notify_all();
    }

    std::vector<std::pair<std::uint64_t, PacketBufferPtr>> replies;
    for (auto [open, end] = mine(); open != end;) {
        if (open->second.read != me) {
            ++open;
            continue;
        }
        if (open->second.reply) replies.emplace_back(open->second.arrival, std::move(open->second.reply));
        open = erase(open);
    }
    std::deque<PacketBufferPtr> taken;
    if (unasked_.empty()) {
        for (auto& reply : replies) taken.push_back(std::move(reply.second));
        return taken;
    }
    // Without a numbering, with the packets that answered no request, as they came.
    auto reply = replies.begin();
    for (auto& [arrival, packet] : unasked_) {
        for (; reply != replies.end() && reply->first < arrival; ++reply) taken.push_back(std::move(reply->second));
        taken.push_back(std::move(packet));
    }
    for (; reply != replies.end(); ++reply) taken.push_back(std::move(reply->second));
    unasked_.clear();
    return taken;
}

} // namespace tolvane
