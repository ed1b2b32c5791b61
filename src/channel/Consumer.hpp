#pragma once
// The single reader of one channel: a thread that takes one item per turn and
// hands it to the derived class. An item whose handling throws is lost alone;
// the thread goes on with the next one.
#include <atomic>
#include <chrono>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "channel/Channel.hpp"
#include "process/Threads.hpp"

namespace iris {

template <class T>
class Consumer {
public:
    // waitTimeout: the longest wait for an item in one turn; stopping takes at most this long
    // plus the item in hand. An idle consumer wakes once per turn.
    explicit Consumer(Channel<T>& channel, std::chrono::microseconds waitTimeout = std::chrono::microseconds(1000))
        : channel(channel), waitTimeout_(waitTimeout)
    {
    }
    Consumer(const Consumer&) = delete;
    Consumer& operator=(const Consumer&) = delete;

    // The derived class stops the thread (stop()) in its own destructor, before its members go.
    virtual ~Consumer() = default;

    // Starts the reader thread unless it was already started.
    void start()
    {
        if (!thread.joinable()) thread = threads::start([this] { poll(); });
    }

    // Clears the running flag and joins. With drainFor > 0 the thread first handles the items
    // already queued, for at most that long, before it leaves.
    void stop(std::chrono::milliseconds drainFor = std::chrono::milliseconds(0))
    {
        drainFor_.store(drainFor.count(), std::memory_order_relaxed);
        running.exchange(false);
        wakeForStop();
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    }

protected:
    virtual void enqueuedItem(T&& item) = 0;

    // Called after every turn, with or without an item (cheap bookkeeping only).
    virtual void afterTurn() {}

    // One turn's wait: the next item, or nothing after at most `timeout`. A consumer that
    // also sleeps on something else (a socket) replaces it, and wakeForStop with it.
    virtual std::optional<T> nextItem(std::chrono::microseconds timeout) { return channel.receiveOrTimeout(timeout); }
    // Called by stop() after the running flag is cleared: ends a sleep in nextItem early.
    virtual void wakeForStop() noexcept {}

    // Where a failed item is reported; the default writes to standard error.
    virtual void itemFailed(const char* what) noexcept
    {
        // One write, so that another thread's output cannot land inside the line.
        const std::string line = std::string("iris::Consumer: item dropped: ") + what + "\n";
        std::cerr.write(line.data(), static_cast<std::streamsize>(line.size())).flush();
    }

    void poll()
    {
        while (running.load(std::memory_order_acquire)) {
            std::optional<T> item;
            try {
                item = nextItem(waitTimeout_);
            } catch (const std::exception& e) {
                itemFailed(e.what());
            } catch (...) {
                itemFailed("unknown exception while waiting");
            }
            if (item) handle(std::move(*item));
            guardedAfterTurn();
        }
        const auto drain = std::chrono::milliseconds(drainFor_.load(std::memory_order_relaxed));
        if (drain.count() > 0) {
            const auto deadline = std::chrono::steady_clock::now() + drain;
            while (std::chrono::steady_clock::now() < deadline) {
                auto item = channel.tryReceive();
                if (!item) break;
                handle(std::move(*item));
            }
        }
    }

    Channel<T>& channel;
    std::thread thread;
    std::atomic<bool> running{true};

private:
    void handle(T&& item)
    {
        try {
            enqueuedItem(std::move(item));
        } catch (const std::exception& e) {
            itemFailed(e.what());
        } catch (...) {
            itemFailed("unknown exception");
        }
    }
    void guardedAfterTurn()
    {
        try {
            afterTurn();
        } catch (const std::exception& e) {
            itemFailed(e.what());
        } catch (...) {
            itemFailed("unknown exception");
        }
    }

    std::chrono::microseconds waitTimeout_;
    std::atomic<long long> drainFor_{0};
};

} // namespace iris
