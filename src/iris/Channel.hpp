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

template <class T>
class Channel {
public:
    static constexpr std::size_t defaultCapacity = 192;

    explicit Channel(std::size_t capacity = defaultCapacity) : queue_(capacity) {}
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Moves the value in and wakes one waiting receiver (and tells the hook); never
    // blocks unless the hook does. False when the queue could not take the value (out of
    // memory): it is dropped.
    bool push(T&& value)
    {
        if (hook_ && hook_->take(value)) return true;
        const bool queued = queue_.enqueue(std::move(value));
        if (hook_) hook_->pushed();
        return queued;
    }
    bool push(const T& value)
    {
        T copy(value);
        return push(std::move(copy));
    }

    // Set once, before the channel is handed to any producer; the channel keeps it.
    void setHook(std::shared_ptr<ChannelHook<T>> hook) { hook_ = std::move(hook); }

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
    moodycamel::BlockingConcurrentQueue<T> queue_;
    std::shared_ptr<ChannelHook<T>> hook_;
};

} // namespace iris
