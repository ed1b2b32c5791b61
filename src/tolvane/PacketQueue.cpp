#include "tolvane/PacketQueue.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#include "kestrum/workers/BoardAnswers.hpp"
#include "tolvane/Tolvane.hpp"

namespace tolvane {

namespace {
// Lost runs kept for producers still to look; one unplug makes one run.
constexpr std::size_t keptLostRuns = 4096;
} // namespace

Tickets& Tickets::operator+=(const Tickets& later)
{
    if (later.empty()) return *this;
    if (empty()) return *this = later;
    if (runs.empty() && later.runs.empty() && later.first == last + 1) {
        last = later.last;
        return *this;
    }
    if (runs.empty()) runs.emplace_back(first, last);
    later.forEachRun([this](std::uint64_t from, std::uint64_t to) {
        if (runs.back().second + 1 == from) runs.back().second = to;
        else runs.emplace_back(from, to);
    });
    last = later.last;
    return *this;
}

std::shared_ptr<PacketQueue::Waker> PacketQueue::wakerForCall()
{
    if (waker_) ++waker_->running;
    return waker_;
}

void PacketQueue::callWaker(std::shared_ptr<Waker> waker)
{
    if (!waker) return;
    // Counted down however the call ends; the count's last copy goes under the lock, so
    // that a setWaker that waited for it holds the last one.
    struct Done {
        PacketQueue& queue;
        std::shared_ptr<Waker>& waker;
        ~Done()
        {
            std::lock_guard lock(queue.mutex_);
            if (--waker->running == 0) queue.wakerIdle_.notify_all();
            waker.reset();
        }
    } done{*this, waker};
    waker->call();
}

std::uint64_t PacketQueue::enqueue(PacketBufferPtr packet)
{
    std::shared_ptr<Waker> wake;
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        if (packets_.size() < bound_) {
            if (packets_.empty()) wake = wakerForCall();
            packets_.push_back(std::move(packet));
            ticket = ++enqueued_;
        }
    }
    if (ticket == 0) {
        droppedPayload_.fetch_add(measure(*packet), std::memory_order_relaxed);
        dropped_.fetch_add(1, std::memory_order_acq_rel);
        // A dropped reply came all the same: whoever awaits it stops waiting.
        if (arrivalWaiters_.load(std::memory_order_seq_cst) > 0) {
            std::lock_guard lock(mutex_);
            arrived_.notify_all();
        }
        return 0; // back to the pool outside the lock
    }
    callWaker(std::move(wake));
    if (arrivalWaiters_.load(std::memory_order_seq_cst) > 0) {
        std::lock_guard lock(mutex_);
        arrived_.notify_all();
    }
    return ticket;
}

void PacketQueue::enqueueAll(std::vector<PacketBufferPtr>& packets)
{
    std::shared_ptr<Waker> wake;
    std::size_t taken = 0;
    const std::size_t offered = packets.size();
    {
        std::lock_guard lock(mutex_);
        const bool wasEmpty = packets_.empty();
        taken = std::min(packets.size(), bound_ - std::min(bound_, packets_.size()));
        packets_.insert(packets_.end(), std::make_move_iterator(packets.begin()),
                        std::make_move_iterator(packets.begin() + static_cast<std::ptrdiff_t>(taken)));
        enqueued_ += taken;
        if (wasEmpty && taken != 0) wake = wakerForCall();
    }
    // At once: a setWaker waits for this call, and the measure below is the owner's code.
    callWaker(std::move(wake));
    if (taken < packets.size()) {
        std::uint64_t payload = 0;
        for (auto packet = packets.begin() + static_cast<std::ptrdiff_t>(taken); packet != packets.end(); ++packet)
            payload += measure(**packet);
        droppedPayload_.fetch_add(payload, std::memory_order_relaxed);
        dropped_.fetch_add(packets.size() - taken, std::memory_order_acq_rel);
        // Back to the pool outside the lock, together: a full queue drops whole groups.
        Tolvane::putPacketBuffers(packets.begin() + static_cast<std::ptrdiff_t>(taken), packets.end());
    }
    packets.clear();
    if (offered != 0 && arrivalWaiters_.load(std::memory_order_seq_cst) > 0) {
        std::lock_guard lock(mutex_);
        arrived_.notify_all();
    }
}

bool PacketQueue::awaitWaiting(std::size_t n, std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    arrivalWaiters_.fetch_add(1, std::memory_order_seq_cst);
    const bool there = arrived_.wait_for(lock, limit, [&] { return packets_.size() >= n; });
    arrivalWaiters_.fetch_sub(1, std::memory_order_seq_cst);
    return there;
}

std::uint64_t PacketQueue::arrivals() const
{
    std::lock_guard lock(mutex_);
    return enqueued_ + dropped_.load(std::memory_order_acquire);
}

PacketDeque PacketQueue::takeWaiting()
{
    PacketDeque taken;
    std::lock_guard lock(mutex_);
    taken.swap(packets_);
    taken_ = enqueued_;
    return taken;
}

void PacketQueue::takeWaiting(PacketDeque& out)
{
    if (!out.empty()) throw std::invalid_argument("takeWaiting: the deque to fill must be empty");
    std::lock_guard lock(mutex_);
    out.swap(packets_);
    taken_ = enqueued_;
}

void PacketQueue::setWaker(std::function<void()> wake)
{
    auto next = wake ? std::make_shared<Waker>(Waker{std::move(wake)}) : nullptr;
    std::shared_ptr<Waker> old;
    {
        std::unique_lock lock(mutex_);
        old = std::exchange(waker_, std::move(next));
        // Every call of the old one was counted under this lock: none starts from now on.
        if (old) wakerIdle_.wait(lock, [&] { return old->running == 0; });
    }
    // The old waker goes here, outside the lock.
}

std::optional<PacketBufferPtr> PacketQueue::dequeue()
{
    std::lock_guard lock(mutex_);
    if (packets_.empty()) return std::nullopt;
    std::optional<PacketBufferPtr> front(std::move(packets_.front()));
    packets_.pop_front();
    frontTaken();
    return front;
}

std::size_t PacketQueue::clear()
{
    PacketDeque taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(packets_);
        taken_ = enqueued_;
        // Cleared away, they never reach the board; settled under the same hold, so that
        // no producer giving up meanwhile counts them as on their way.
        settleLocked(taken.size(), false);
    }
    settledSignal_.notify_all();
    // Returned outside the queue's lock, oldest first.
    for (auto& packet : taken) packet.reset();
    return taken.size();
}

PacketBuffer* PacketQueue::peekUnsafe()
{
    std::lock_guard lock(mutex_);
    return packets_.empty() ? nullptr : packets_.front().get();
}

std::size_t PacketQueue::size() const
{
    std::lock_guard lock(mutex_);
    return packets_.size();
}

void PacketQueue::settle(std::uint64_t n, bool sent)
{
    if (n == 0) return;
    {
        std::lock_guard lock(mutex_);
        settleLocked(n, sent);
    }
    settledSignal_.notify_all();
}

void PacketQueue::settleLocked(std::uint64_t n, bool sent)
{
    // The consumer's n packets are the next n tickets it took: withdrawn ones, never
    // taken, lie between them settled already.
    while (n > 0) {
        passWithdrawn();
        const std::uint64_t first = settled_ + 1;
        std::uint64_t run = n;
        if (!withdrawn_.empty()) run = std::min(run, withdrawn_.front().first - first);
        if (!sent) noteLost(first, first + run - 1);
        settled_ += run;
        n -= run;
    }
    passWithdrawn();
}

void PacketQueue::passWithdrawn()
{
    while (!withdrawn_.empty() && withdrawn_.front().first == settled_ + 1) {
        noteLost(withdrawn_.front().first, withdrawn_.front().second);
        settled_ = withdrawn_.front().second;
        withdrawn_.pop_front();
    }
    // What is settled has left the queue: a run withdrawn right behind everything taken
    // moves the consumer's place past it.
    taken_ = std::max(taken_, settled_);
}

void PacketQueue::noteLost(std::uint64_t first, std::uint64_t last)
{
    if (!lost_.empty() && lost_.back().second + 1 == first) lost_.back().second = last;
    else lost_.emplace_back(first, last);
    if (lost_.size() > keptLostRuns) lost_.pop_front();
}

std::uint64_t PacketQueue::nextQueued(std::uint64_t ticket) const
{
    std::uint64_t next = ticket + 1;
    for (const auto& [from, to] : withdrawn_) {
        if (to < next) continue;
        if (from > next) break;
        next = to + 1;
    }
    return next;
}

std::uint64_t PacketQueue::withdrawnWithin(std::uint64_t first, std::uint64_t last) const
{
    std::uint64_t n = 0;
    if (first > last) return n;
    for (const auto& [from, to] : withdrawn_) {
        if (from > last) break;
        if (to < first) continue;
        n += std::min(to, last) - std::max(from, first) + 1;
    }
    return n;
}

PacketQueue::Withdrawal PacketQueue::withdraw(const Tickets& tickets)
{
    Withdrawal result;
    std::vector<PacketBufferPtr> out;
    {
        std::lock_guard lock(mutex_);
        tickets.forEachRun([&](std::uint64_t from, std::uint64_t to) {
            to = std::min(to, enqueued_);
            if (from > to) return;
            // Taken and not settled: on their way to the board, or failing.
            const std::uint64_t takenTo = std::min(to, taken_);
            const std::uint64_t unsettledFrom = std::max(from, settled_ + 1);
            if (unsettledFrom <= takenTo)
                result.inFlight += takenTo - unsettledFrom + 1 - withdrawnWithin(unsettledFrom, takenTo);
            // Still queued: out, a run at a time between runs withdrawn before.
            for (std::uint64_t at = std::max(from, taken_ + 1); at <= to;) {
                auto later = std::find_if(withdrawn_.begin(), withdrawn_.end(),
                                          [at](const auto& run) { return run.second >= at; });
                if (later != withdrawn_.end() && later->first <= at) {
                    at = later->second + 1;
                    continue;
                }
                const std::uint64_t end = later == withdrawn_.end() ? to : std::min(to, later->first - 1);
                const std::uint64_t n = end - at + 1;
                const auto place = static_cast<std::ptrdiff_t>(at - taken_ - 1 - withdrawnWithin(taken_ + 1, at - 1));
                const auto first = packets_.begin() + place;
                out.insert(out.end(), std::make_move_iterator(first),
                           std::make_move_iterator(first + static_cast<std::ptrdiff_t>(n)));
                packets_.erase(first, first + static_cast<std::ptrdiff_t>(n));
                // Joined with a withdrawn neighbour on either side, or a run of its own.
                auto next = withdrawn_.insert(later, {at, end});
                if (next != withdrawn_.begin() && std::prev(next)->second + 1 == at) {
                    std::prev(next)->second = end;
                    next = std::prev(withdrawn_.erase(next));
                }
                if (std::next(next) != withdrawn_.end() && std::next(next)->first == end + 1) {
                    next->second = std::next(next)->second;
                    withdrawn_.erase(std::next(next));
                }
                result.withdrawn += n;
                at = end + 1;
            }
        });
        passWithdrawn();
    }
    if (result.withdrawn != 0) {
        withdrawnPackets_.fetch_add(result.withdrawn, std::memory_order_relaxed);
        settledSignal_.notify_all();
    }
    // Back to the pool outside the lock.
    out.clear();
    return result;
}

void PacketQueue::watchDelivery(bool watched, std::chrono::milliseconds limit)
{
    {
        std::lock_guard lock(mutex_);
        if (watched_ && !watched) queuedWhileWatched_ = enqueued_;
        watched_ = watched;
        limit_ = limit;
    }
    settledSignal_.notify_all();
}

PacketQueue::Delivery PacketQueue::awaitDelivery(std::uint64_t first, std::uint64_t last)
{
    Tickets tickets;
    tickets.first = first;
    tickets.last = last;
    return awaitDelivery(tickets);
}

PacketQueue::Delivery PacketQueue::awaitDelivery(const Tickets& tickets)
{
    const std::uint64_t last = tickets.last;
    std::unique_lock lock(mutex_);
    if (watched_) {
        const auto deadline = std::chrono::steady_clock::now() + limit_;
        settledSignal_.wait_until(lock, deadline, [&] { return settled_ >= last || !watched_; });
    }
    if (settled_ < last) {
        if (watched_) return Delivery::timedOut;
        // Queued while the consumer ran and left unsettled when it stopped, even when the
        // producer comes to wait only after that: not going out now. Queued since: waiting
        // for the consumer's start.
        return last <= queuedWhileWatched_ ? Delivery::stopped : Delivery::unwatched;
    }
    // Settled, whether the watch still holds or not.
    bool lost = false;
    tickets.forEachRun([&](std::uint64_t from, std::uint64_t to) { lost = lost || lostWithin(from, to); });
    return lost ? Delivery::lost : Delivery::sent;
}

std::uint64_t PacketQueue::lastTicket() const
{
    std::lock_guard lock(mutex_);
    return enqueued_;
}

PacketQueue::Fate PacketQueue::fate(std::uint64_t ticket) const
{
    std::lock_guard lock(mutex_);
    if (ticket == 0 || ticket > enqueued_) return Fate::lost;
    if (ticket <= settled_) return lostWithin(ticket, ticket) ? Fate::lost : Fate::sent;
    return withdrawnWithin(ticket, ticket) != 0 ? Fate::lost : Fate::pending;
}

bool PacketQueue::lostWithin(std::uint64_t first, std::uint64_t last) const
{
    // A range older than every run kept may have lost packets that are no longer known.
    if (!lost_.empty() && lost_.size() == keptLostRuns && first < lost_.front().first) return true;
    for (auto run = lost_.rbegin(); run != lost_.rend(); ++run) {
        if (run->second < first) break;
        if (run->first <= last) return true;
    }
    return false;
}

namespace {

std::string withdrawalNote(const PacketQueue::Withdrawal& withdrawal)
{
    if (withdrawal.inFlight == 0) return {};
    return "; " + std::to_string(withdrawal.inFlight) + " of its packets were already being written and may still " +
           "reach the board";
}

} // namespace

std::optional<std::string> undelivered(PacketQueue& queue, const Tickets& tickets)
{
    if (tickets.empty()) return std::nullopt;
    PacketQueue::Delivery delivery = queue.awaitDelivery(tickets);
    PacketQueue::Withdrawal withdrawal;
    if (delivery == PacketQueue::Delivery::stopped || delivery == PacketQueue::Delivery::timedOut) {
        // Given up: what is still queued must not go out later, when a caller may already
        // have tried again.
        withdrawal = queue.withdraw(tickets);
        // Nothing left to withdraw or to wait for: the link settled it all meanwhile.
        if (withdrawal.withdrawn == 0 && withdrawal.inFlight == 0) delivery = queue.awaitDelivery(tickets);
        else if (delivery == PacketQueue::Delivery::stopped)
            return "its link stopped before sending it" + withdrawalNote(withdrawal);
    }
    // What the board did, for the served call that sent (kestrum/workers/BoardAnswers.hpp): a write the
    // link lost is, with the board plugged in, a write that timed out on the link's thread.
    if (delivery == PacketQueue::Delivery::sent) kestrum::boardAnswered(queue.board());
    else if (delivery == PacketQueue::Delivery::lost || delivery == PacketQueue::Delivery::timedOut)
        kestrum::boardTimedOut(queue.board());
    if (withdrawal.withdrawn != 0 || withdrawal.inFlight != 0)
        return "the link sent nothing in time (board unplugged or not answering?)" + withdrawalNote(withdrawal);
    switch (delivery) {
    case PacketQueue::Delivery::lost: return std::string("the link could not send it (board unplugged?)");
    case PacketQueue::Delivery::stopped: return std::string("its link stopped before sending it");
    case PacketQueue::Delivery::timedOut:
        return std::string("the link sent nothing in time (board unplugged or not answering?)");
    case PacketQueue::Delivery::sent:
    case PacketQueue::Delivery::unwatched: break;
    }
    return std::nullopt;
}

void requireDelivered(PacketQueue& queue, std::uint64_t first, std::uint64_t last, const std::string& what)
{
    // Ticket 0: the queue was full and the packet never went in.
    if (first == 0 || last == 0)
        throw std::runtime_error(what + " did not reach the board: its outgoing queue is full (" +
                                 std::to_string(queue.bound()) + " packets waiting; is the link running?)");
    Tickets tickets;
    tickets.first = first;
    tickets.last = last;
    requireDelivered(queue, tickets, what);
}

void requireDelivered(PacketQueue& queue, const Tickets& tickets, const std::string& what)
{
    if (auto why = undelivered(queue, tickets)) throw std::runtime_error(what + " did not reach the board: " + *why);
}

} // namespace tolvane
