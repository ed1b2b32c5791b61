#include "tolvane/PacketQueue.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#include "tolvane/Tolvane.hpp"

namespace tolvane {

namespace {
// Lost runs kept for producers still to look; one unplug makes one run.
constexpr std::size_t keptLostRuns = 4096;
} // namespace

std::uint64_t PacketQueue::enqueue(PacketBufferPtr packet)
{
    std::shared_ptr<const std::function<void()>> wake;
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        if (packets_.size() < bound_) {
            if (packets_.empty()) wake = waker_;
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
    if (wake) (*wake)();
    if (arrivalWaiters_.load(std::memory_order_seq_cst) > 0) {
        std::lock_guard lock(mutex_);
        arrived_.notify_all();
    }
    return ticket;
}

void PacketQueue::enqueueAll(std::vector<PacketBufferPtr>& packets)
{
    std::shared_ptr<const std::function<void()>> wake;
    std::size_t taken = 0;
    const std::size_t offered = packets.size();
    {
        std::lock_guard lock(mutex_);
        const bool wasEmpty = packets_.empty();
        taken = std::min(packets.size(), bound_ - std::min(bound_, packets_.size()));
        packets_.insert(packets_.end(), std::make_move_iterator(packets.begin()),
                        std::make_move_iterator(packets.begin() + static_cast<std::ptrdiff_t>(taken)));
        enqueued_ += taken;
        if (wasEmpty && taken != 0) wake = waker_;
    }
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
    if (wake) (*wake)();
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

std::deque<PacketBufferPtr> PacketQueue::takeWaiting()
{
    std::deque<PacketBufferPtr> taken;
    std::lock_guard lock(mutex_);
    taken.swap(packets_);
    return taken;
}

void PacketQueue::takeWaiting(std::deque<PacketBufferPtr>& out)
{
    if (!out.empty()) throw std::invalid_argument("takeWaiting: the deque to fill must be empty");
    std::lock_guard lock(mutex_);
    out.swap(packets_);
}

void PacketQueue::setWaker(std::function<void()> wake)
{
    auto shared = wake ? std::make_shared<const std::function<void()>>(std::move(wake)) : nullptr;
    std::lock_guard lock(mutex_);
    waker_.swap(shared);
}

std::optional<PacketBufferPtr> PacketQueue::dequeue()
{
    std::lock_guard lock(mutex_);
    if (packets_.empty()) return std::nullopt;
    std::optional<PacketBufferPtr> front(std::move(packets_.front()));
    packets_.pop_front();
    return front;
}

void PacketQueue::clear()
{
    std::deque<PacketBufferPtr> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(packets_);
    }
    // Cleared away, they never reach the board.
    if (!taken.empty()) settle(taken.size(), false);
    // Returned outside the queue's lock, oldest first.
    for (auto& packet : taken) packet.reset();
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
        const std::uint64_t first = settled_ + 1;
        settled_ += n;
        if (!sent) {
            if (!lost_.empty() && lost_.back().second + 1 == first) lost_.back().second = settled_;
            else lost_.emplace_back(first, settled_);
            if (lost_.size() > keptLostRuns) lost_.pop_front();
        }
    }
    settledSignal_.notify_all();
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
    return lostWithin(first, last) ? Delivery::lost : Delivery::sent;
}

std::uint64_t PacketQueue::lastTicket() const
{
    std::lock_guard lock(mutex_);
    return enqueued_;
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

void requireDelivered(PacketQueue& queue, std::uint64_t first, std::uint64_t last, const std::string& what)
{
    // Ticket 0: the queue was full and the packet never went in.
    if (first == 0 || last == 0)
        throw std::runtime_error(what + " did not reach the board: its outgoing queue is full (" +
                                 std::to_string(queue.bound()) + " packets waiting; is the link running?)");
    switch (queue.awaitDelivery(first, last)) {
    case PacketQueue::Delivery::sent:
    case PacketQueue::Delivery::unwatched:
        return;
    case PacketQueue::Delivery::lost:
        throw std::runtime_error(what + " did not reach the board: the link could not send it (board unplugged?)");
    case PacketQueue::Delivery::stopped:
        throw std::runtime_error(what + " did not reach the board: its link stopped before sending it");
    case PacketQueue::Delivery::timedOut:
        throw std::runtime_error(what + " did not reach the board: the link sent nothing in time (board unplugged or "
                                        "not answering?)");
    }
}

} // namespace tolvane
