/*
 * Producers add packets to a bounded deque under one mutex, and the consumer takes them singly or
 * swaps the whole deque out. Measuring and letting go of refused packets, and calling the waker,
 * happen after that lock is released. The waker is picked and counted under the lock when a packet
 * goes into the empty queue, and setWaker waits for the count to fall to zero before it returns.
 * awaitWaiting sleeps on a condition of its own, which producers signal when they see a waiter
 * registered.
 */
#include "tolvane/ReceivedQueue.hpp"

#include <iterator>
#include <stdexcept>
#include <utility>

namespace tolvane {

// The caller holds mutex_: were the count raised in a later hold than the one that reads waker_,
// setWaker could find zero and return with a call still to come.
std::shared_ptr<ReceivedQueue::Waker> ReceivedQueue::wakerForCall()
{
    if (waker_) ++waker_->running;
    return waker_;
}

void ReceivedQueue::callWaker(std::shared_ptr<Waker> waker)
{
    if (!waker) return;
    // Counted down however the call ends; the count's last copy goes under the lock, so
    // that a setWaker that waited for it holds the last one.
    struct Done {
        ReceivedQueue& queue;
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

template <class It>
void ReceivedQueue::drop(It first, It last)
{
    std::uint64_t payload = 0;
    std::uint64_t n = 0;
    for (It packet = first; packet != last; ++packet, ++n) payload += measure(packet->view());
    // Added before the count below: arrivals() reads dropped_ with acquire, so whoever sees these
    // packets there also finds their payload in droppedPayload().
    droppedPayload_.fetch_add(payload, std::memory_order_relaxed);
    dropped_.fetch_add(n, std::memory_order_acq_rel);
    releaseReceived(first, last);
}

void ReceivedQueue::noteArrivals()
{
    // A waiter registers under the mutex before it checks the size, so a producer that came too
    // early to see it has already stored packets which that check finds.
    if (arrivalWaiters_.load(std::memory_order_seq_cst) > 0) {
        std::lock_guard lock(mutex_);
        arrived_.notify_all();
    }
}

bool ReceivedQueue::enqueue(ReceivedPacket packet)
{
    if (!packet) return false;
    std::shared_ptr<Waker> wake;
    bool taken = false;
    {
        std::lock_guard lock(mutex_);
        if (packets_.size() < bound_) {
            if (packets_.empty()) wake = wakerForCall();
            packets_.push_back(std::move(packet));
            ++enqueued_;
            taken = true;
        }
    }
    if (!taken) drop(&packet, &packet + 1); // let go outside the lock
    else callWaker(std::move(wake));
    noteArrivals();
    return taken;
}

void ReceivedQueue::enqueueAll(std::vector<ReceivedPacket>& packets)
{
    if (packets.empty()) return;
    std::shared_ptr<Waker> wake;
    std::size_t taken = 0;
    {
        std::lock_guard lock(mutex_);
        const bool wasEmpty = packets_.empty();
        // With a bound of 8, 6 waiting and 5 offered, 2 are taken and 3 dropped. The inner min
        // keeps the subtraction from wrapping.
        taken = std::min(packets.size(), bound_ - std::min(bound_, packets_.size()));
        packets_.insert(packets_.end(), std::make_move_iterator(packets.begin()),
                        std::make_move_iterator(packets.begin() + static_cast<std::ptrdiff_t>(taken)));
        enqueued_ += taken;
        if (wasEmpty && taken != 0) wake = wakerForCall();
    }
    // At once: a setWaker waits for this call, and the measure below is the owner's code.
    callWaker(std::move(wake));
    // A full queue drops whole groups, let go together outside the lock.
    if (taken < packets.size()) drop(packets.begin() + static_cast<std::ptrdiff_t>(taken), packets.end());
    packets.clear();
    noteArrivals();
}

void ReceivedQueue::enqueueAll(std::vector<PacketBufferPtr>& packets)
{
    std::vector<ReceivedPacket> received;
    received.reserve(packets.size());
    for (auto& packet : packets)
        if (packet) received.emplace_back(std::move(packet));
    packets.clear();
    enqueueAll(received);
}

void ReceivedQueue::takeWaiting(ReceivedDeque& out)
{
    // Packets left in it would be swapped into the queue as if they had just arrived.
    if (!out.empty()) throw std::invalid_argument("takeWaiting: the deque to fill must be empty");
    std::lock_guard lock(mutex_);
    out.swap(packets_);
}

ReceivedDeque ReceivedQueue::takeWaiting()
{
    ReceivedDeque taken;
    takeWaiting(taken);
    return taken;
}

std::optional<ReceivedPacket> ReceivedQueue::dequeue()
{
    std::lock_guard lock(mutex_);
    // The waker is called on a change from empty, so a reader that sleeps between calls has to
    // dequeue until it gets nullopt.
    if (packets_.empty()) return std::nullopt;
    std::optional<ReceivedPacket> front(std::move(packets_.front()));
    packets_.pop_front();
    return front;
}

std::size_t ReceivedQueue::clear()
{
    ReceivedDeque taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(packets_);
    }
    releaseReceived(taken.begin(), taken.end()); // outside the lock
    // Released packets remain in the deque as empty entries, so its size is still the number
    // taken; dropped_ doesn't count them.
    return taken.size();
}

std::size_t ReceivedQueue::size() const
{
    std::lock_guard lock(mutex_);
    return packets_.size();
}

void ReceivedQueue::setWaker(std::function<void()> wake)
{
    auto next = wake ? std::make_shared<Waker>(Waker{std::move(wake)}) : nullptr;
    std::shared_ptr<Waker> old;
    {
        std::unique_lock lock(mutex_);
        // Packets already waiting don't set off the new waker; the queue has to run empty first.
        old = std::exchange(waker_, std::move(next));
        // Every call of the old one was counted under this lock: none starts from now on.
        if (old) wakerIdle_.wait(lock, [&] { return old->running == 0; });
    }
    // The old waker goes here, outside the lock.
}

bool ReceivedQueue::awaitWaiting(std::size_t n, std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    arrivalWaiters_.fetch_add(1, std::memory_order_seq_cst);
    // An n of 0 is met at once; an n above bound_ never is, and waits out the whole limit.
    const bool there = arrived_.wait_for(lock, limit, [&] { return packets_.size() >= n; });
    arrivalWaiters_.fetch_sub(1, std::memory_order_seq_cst);
    return there;
}

std::uint64_t ReceivedQueue::arrivals() const
{
    std::lock_guard lock(mutex_);
    return enqueued_ + dropped_.load(std::memory_order_acquire);
}

} // namespace tolvane
