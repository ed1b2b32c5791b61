#pragma once
// A multi-producer channel over a blocking concurrent queue. Values pushed by
// one thread come out in the order that thread pushed them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <blockingconcurrentqueue.h>

#include "process/Epoch.hpp"

namespace iris {

// What a queued value holds, for the bound of a channel: event batches count
// their events and bytes, other values nothing (their channels are bounded by
// count only, if at all).
template <class T>
struct ChannelLoad {
    static std::size_t events(const T&) noexcept { return 0; }
    static std::size_t bytes(const T&) noexcept { return 0; }
};
template <class E>
struct ChannelLoad<std::shared_ptr<std::vector<E>>> {
    static std::size_t events(const std::shared_ptr<std::vector<E>>& batch) noexcept { return batch ? batch->size() : 0; }
    static std::size_t bytes(const std::shared_ptr<std::vector<E>>& batch) noexcept
    {
        return batch ? batch->size() * sizeof(E) : 0;
    }
};

// A consumer's say in pushes, for one that sleeps on something besides its channel (a
// socket, say) or that can deal with a value at once while it is idle. Called on the
// pushing thread.
template <class T>
class ChannelHook {
public:
    virtual ~ChannelHook() = default;
    // Before the value is queued: true when the consumer has dealt with it already, and
    // it is not queued; false leaves the value as it was.
    virtual bool take(T&) { return false; }
    // After the value was queued: wake the consumer where it sleeps.
    virtual void pushed() noexcept {}
};

// Lets a thread sleep until any of several channels gets a value: each channel
// that watches the signal counts a push up and wakes the waiter. A waiter reads
// the count, looks at its channels, and waits only while the count is the one it
// read, so a push between the look and the wait is never missed.
class WorkSignal {
public:
    std::uint64_t count() const noexcept { return count_.load(std::memory_order_seq_cst); }

    void notify() noexcept
    {
        count_.fetch_add(1, std::memory_order_seq_cst);
        // A waiter counted in a process this one was forked from is not here: the wait it left
        // under way would hold up the wake for good.
        if (waiters_.load(std::memory_order_seq_cst) > 0 && waitingIn_.here()) {
            std::lock_guard guard(mutex_);
            changed_.notify_all();
        }
    }

    // Returns once the count differs from `seen`, or after `limit` when one is given.
    void waitWhile(std::uint64_t seen, std::optional<std::chrono::microseconds> limit = std::nullopt)
    {
        std::unique_lock guard(mutex_);
        waitingIn_.mark();
        waiters_.fetch_add(1, std::memory_order_seq_cst);
        const auto changed = [&] { return count_.load(std::memory_order_seq_cst) != seen; };
        if (limit) changed_.wait_for(guard, *limit, changed);
        else changed_.wait(guard, changed);
        waiters_.fetch_sub(1, std::memory_order_seq_cst);
    }

private:
    std::atomic<std::uint64_t> count_{0};
    std::atomic<int> waiters_{0};
    // The process of the waiters counted.
    process::Stamp waitingIn_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

template <class T>
class Channel {
public:
    static constexpr std::size_t defaultCapacity = 192;

    explicit Channel(std::size_t capacity = defaultCapacity) : queue_(capacity) {}
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Moves the value in and wakes one waiting receiver (and the watcher, and tells the
    // hook); never blocks unless the hook does. False when the queue could not take the
    // value (out of memory): it is dropped.
    bool push(T&& value)
    {
        if (hook_ && hook_->take(value)) return true;
        const std::size_t bytes = ChannelLoad<T>::bytes(value);
        queuedBytes_.fetch_add(bytes, std::memory_order_relaxed);
        const bool queued = woke(queue_.enqueue(std::move(value)));
        if (!queued) queuedBytes_.fetch_sub(bytes, std::memory_order_relaxed);
        if (hook_) hook_->pushed();
        return queued;
    }

    bool push(const T& value)
    {
        T copy(value);
        return push(std::move(copy));
    }

    // The same within the channel's bound: a value that would take the queue past
    // its limit of values or of bytes is refused and counted as dropped. A channel
    // that holds nothing takes one value of any size, so an oversized batch still
    // gets through to a consumer that keeps up.
    bool offer(const T& value)
    {
        if (!full(value)) {
            T copy(value);
            if (push(std::move(copy))) return true;
        }
        countDropped(value);
        return false;
    }
    // The same, moving the value in: a refused value is left as it was. A producer that
    // lets go of a batch this way leaves its consumer the only holder.
    bool offer(T&& value)
    {
        if (!full(value) && push(std::move(value))) return true;
        countDropped(value);
        return false;
    }

    // The bound that offer() keeps; push() ignores it.
    void limit(std::size_t maxValues, std::size_t maxBytes) noexcept
    {
        maxValues_.store(maxValues, std::memory_order_relaxed);
        maxBytes_.store(maxBytes, std::memory_order_relaxed);
    }

    // Bytes of the values waiting (event batches only), an estimate while values move.
    std::size_t queuedBytes() const noexcept { return queuedBytes_.load(std::memory_order_relaxed); }
    // What offer() refused since the channel was made: values, and the events they held.
    std::uint64_t droppedValues() const noexcept { return droppedValues_.load(std::memory_order_relaxed); }
    std::uint64_t droppedEvents() const noexcept { return droppedEvents_.load(std::memory_order_relaxed); }

    // Set once, before the channel is handed to any producer; the channel keeps it.
    void setHook(std::shared_ptr<ChannelHook<T>> hook) { hook_ = std::move(hook); }
    const ChannelHook<T>* hook() const noexcept { return hook_.get(); }

    // Waits for one value without a time limit.
    T receive()
    {
        T value;
        queue_.wait_dequeue(value);
        taken(value);
        return value;
    }

    // Waits up to `timeout` for one value.
    std::optional<T> receiveOrTimeout(std::chrono::microseconds timeout)
    {
        std::optional<T> out;
        T value;
        if (queue_.wait_dequeue_timed(value, static_cast<std::int64_t>(timeout.count()))) {
            taken(value);
            out.emplace(std::move(value));
        }
        return out;
    }
    std::optional<T> receiveOrTimeout(std::int64_t timeoutMicroseconds)
    {
        return receiveOrTimeout(std::chrono::microseconds(timeoutMicroseconds));
    }

    // Takes a value only when one is there.
    std::optional<T> tryReceive()
    {
        std::optional<T> out;
        T value;
        if (queue_.try_dequeue(value)) {
            taken(value);
            out.emplace(std::move(value));
        }
        return out;
    }

    // An estimate: exact only while nobody pushes or receives.
    std::size_t sizeApprox() const { return queue_.size_approx(); }

    // Every later push notifies `signal` (null: none). One signal at a time. The channel
    // keeps the signal until it watches another and no push may still be notifying it.
    void watch(std::shared_ptr<WorkSignal> signal)
    {
        std::lock_guard guard(watchMutex_);
        watched_.store(signal != nullptr, std::memory_order_seq_cst);
        watcher_.store(signal.get(), std::memory_order_seq_cst);
        std::shared_ptr<WorkSignal> replaced = std::exchange(watcherOwned_, std::move(signal));
        if (replaced) awaitNotifiers();
    }

    // Wakes the watcher (and the hook's consumer) as a push would, for a change that makes
    // waiting values usable.
    void wake()
    {
        woke(true);
        if (hook_) hook_->pushed();
    }

private:
    bool full(const T& value) const noexcept
    {
        const std::size_t bytes = ChannelLoad<T>::bytes(value);
        const std::size_t queued = queuedBytes_.load(std::memory_order_relaxed);
        const std::size_t values = queue_.size_approx();
        return values >= maxValues_.load(std::memory_order_relaxed) ||
               (values > 0 && queued + bytes > maxBytes_.load(std::memory_order_relaxed));
    }
    void countDropped(const T& value) noexcept
    {
        droppedValues_.fetch_add(1, std::memory_order_relaxed);
        droppedEvents_.fetch_add(ChannelLoad<T>::events(value), std::memory_order_relaxed);
    }

    void taken(const T& value) noexcept
    {
        queuedBytes_.fetch_sub(ChannelLoad<T>::bytes(value), std::memory_order_relaxed);
    }

    // A push that notifies counts itself in one of two tallies while it holds the
    // watcher's pointer; the tally is the one the epoch named when it looked. A push
    // counted before a new watcher is stored may hold the old one: watch() frees that
    // only once both tallies have been seen empty, each after the epoch moved away from
    // it, so that a push that came late to a tally is waited for too. Pushes take no
    // lock, and the hand-over is plain atomics, which a thread sanitizer follows.
    bool woke(bool pushed)
    {
        if (pushed && watched_.load(std::memory_order_seq_cst)) {
            auto& notifying = notifying_[epoch_.load(std::memory_order_seq_cst) & 1];
            notifying.fetch_add(1, std::memory_order_seq_cst);
            if (WorkSignal* const signal = watcher_.load(std::memory_order_seq_cst)) signal->notify();
            notifying.fetch_sub(1, std::memory_order_seq_cst);
        }
        return pushed;
    }

    // Under watchMutex_, once a new watcher is stored: no push holds the old one on return.
    void awaitNotifiers() noexcept
    {
        for (int round = 0; round < 2; ++round) {
            const auto before = epoch_.fetch_add(1, std::memory_order_seq_cst) & 1;
            while (notifying_[before].load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
        }
    }

    moodycamel::BlockingConcurrentQueue<T> queue_;
    std::shared_ptr<ChannelHook<T>> hook_;
    std::atomic<bool> watched_{false};
    std::atomic<WorkSignal*> watcher_{nullptr};
    std::atomic<std::uint64_t> epoch_{0};
    std::atomic<std::uint32_t> notifying_[2]{};
    std::mutex watchMutex_;
    std::shared_ptr<WorkSignal> watcherOwned_; // under watchMutex_
    std::atomic<std::size_t> queuedBytes_{0};
    std::atomic<std::size_t> maxValues_{~std::size_t{0}};
    std::atomic<std::size_t> maxBytes_{~std::size_t{0}};
    std::atomic<std::uint64_t> droppedValues_{0};
    std::atomic<std::uint64_t> droppedEvents_{0};
};

} // namespace iris
