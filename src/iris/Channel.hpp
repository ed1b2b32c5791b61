#pragma once
// A multi-producer channel over a blocking concurrent queue. Values pushed by
// one thread come out in the order that thread pushed them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include <concurrentqueue/blockingconcurrentqueue.h>

namespace iris {

// Told of every value pushed into a channel whose consumer sleeps on something else
// besides it (a socket, say) and must be woken there. Called on the pushing thread.
class ChannelWaker {
public:
    virtual ~ChannelWaker() = default;
    virtual void wake() noexcept = 0;
};

template <class T>
class Channel {
public:
    static constexpr std::size_t defaultCapacity = 192;

    explicit Channel(std::size_t capacity = defaultCapacity) : queue_(capacity) {}
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Moves the value in and wakes one waiting receiver (and the waker); never blocks.
    // False when the queue could not take the value (out of memory): it is dropped.
    bool push(T&& value) { return woke(queue_.enqueue(std::move(value))); }
    bool push(const T& value) { return woke(queue_.enqueue(value)); }

    // Set once, before the channel is handed to any producer; the channel keeps it.
    void setWaker(std::shared_ptr<ChannelWaker> waker) { waker_ = std::move(waker); }

    // Waits up to `timeout` for one value.
    std::optional<T> receiveOrTimeout(std::chrono::microseconds timeout)
    {
        std::optional<T> out;
        T value;
        if (queue_.wait_dequeue_timed(value, static_cast<std::int64_t>(timeout.count()))) out.emplace(std::move(value));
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
        if (queue_.try_dequeue(value)) out.emplace(std::move(value));
        return out;
    }

    // An estimate: exact only while nobody pushes or receives.
    std::size_t sizeApprox() const { return queue_.size_approx(); }

private:
    bool woke(bool pushed)
    {
        if (waker_) waker_->wake();
        return pushed;
    }

    moodycamel::BlockingConcurrentQueue<T> queue_;
    std::shared_ptr<ChannelWaker> waker_;
};

} // namespace iris
