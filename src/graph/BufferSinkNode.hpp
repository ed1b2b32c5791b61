#pragma once
// Keeps the events that reach it until a program takes them: at once, or after
// waiting for a number of events, a time-out or a stop request. Events move
// from the channel into the buffer only during a read, on the reading thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "graph/Drain.hpp"
#include "graph/NodeDeclarations.hpp"
#include "graph/SinkNode.hpp"
#include "kestrum/meta/Meta.hpp"
#include "kestrum/node/StopRequest.hpp"
#include "util/Output.hpp"

namespace graph::nodes {

template <class E>
class BufferSinkNode : public SinkNode<std::shared_ptr<std::vector<E>>> {
public:
    using Batch = std::shared_ptr<std::vector<E>>;
    // Milliseconds; none waits without end, 0 or less drains once and returns.
    using Timeout = std::optional<std::int32_t>;
    // Asked once per turn of a blocking read; true ends the wait. Python's is made by
    // the binding layer: it raises pending signals.
    using Stop = kestrum::StopRequest;

    // The longest wait of one turn of a blocking read.
    static constexpr std::chrono::milliseconds pollInterval{10};

    // The graph spends nothing here: events move only when a read asks for them.
    void apply() override {}
    bool hasWork() const override { return false; }

    // The channel is not looked at.
    bool isEmpty() const
    {
        ReadGuard guard(*this);
        return buffer.empty();
    }

    // What has arrived so far, without waiting.
    std::vector<E> getEvents()
    {
        ReadGuard guard(*this);
        waitForNEvents(0, std::nullopt, Stop{});
        return takeBuffer();
    }

    std::vector<E> getBuf()
    {
        util::writeWhole(util::standardError(),
                         "Warning: get_buf is deprecated and will be removed in a future release, use get_events "
                         "instead.\n");
        return getEvents();
    }

    // Waits for at least one event, the time-out or stop; then everything buffered.
    std::vector<E> getEventsBlocking(Timeout timeout, const Stop& stop)
    {
        ReadGuard guard(*this);
        waitForNEvents(1, timeout, stop);
        return takeBuffer();
    }

    // Waits for at least n events, the time-out or stop; then the first n (or all, when fewer).
    std::vector<E> getNEvents(std::uint64_t n, Timeout timeout, const Stop& stop)
    {
        ReadGuard guard(*this);
        waitForNEvents(n, timeout, stop);
        if (buffer.size() <= n) return takeBuffer();
        std::vector<E> rest(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end());
        buffer.resize(static_cast<std::size_t>(n));
        auto out = takeBuffer();
        buffer = std::move(rest);
        return out;
    }

    // The same with the time-out as a duration, for C++ callers.
    std::vector<E> getEventsBlocking(std::chrono::milliseconds timeout, const Stop& stop)
    {
        return getEventsBlocking(Timeout(clampedMilliseconds(timeout)), stop);
    }
    std::vector<E> getNEvents(std::uint64_t n, std::chrono::milliseconds timeout, const Stop& stop)
    {
        return getNEvents(n, Timeout(clampedMilliseconds(timeout)), stop);
    }

private:
    static std::int32_t clampedMilliseconds(std::chrono::milliseconds timeout)
    {
        return static_cast<std::int32_t>(std::clamp<std::chrono::milliseconds::rep>(
            timeout.count(), std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    }

    // Reads on one node must not overlap: a second one is refused, not raced.
    class ReadGuard {
    public:
        explicit ReadGuard(const BufferSinkNode& node) : lock(node.readMutex, std::try_to_lock)
        {
            if (lock.owns_lock()) return;
            // A read of the process this one was forked from never ends here.
            if (node.readMutex.heldAtFork()) throw std::runtime_error(iris::nodeHeldAtForkText);
            throw std::runtime_error("BufferSinkNode: another read of this buffer is in progress");
        }

    private:
        std::unique_lock<iris::NodeMutex> lock;
    };

    // Batches taken off the channel join the buffer together: one that nobody else holds
    // and that has room for them all is taken over whole instead of copied, else the
    // buffer grows once. A batch taken over goes back to whoever made it (a pool, most
    // often) with room as large as the storage it gave: emptied of it, it came back to a
    // producer's pool with none, and each of its next batches reserved its room afresh,
    // in pages that faulted in one by one. The room is this thread's, where the storage
    // that the program's earlier reads took is let go.
    void join()
    {
        if (taken.empty()) return;
        std::size_t total = buffer.size();
        for (const auto& batch : taken) total += batch->size();
        // What joined is forgotten even when growing fails part way, so nothing joins twice.
        std::size_t joined = 0;
        struct Forget {
            std::vector<Batch>& taken;
            const std::size_t& joined;
            ~Forget() { taken.erase(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(joined)); }
        } forget{taken, joined};
        if (buffer.empty() && soleHolder(taken.front()) && taken.front()->capacity() >= total) {
            std::vector<E>& given = *taken.front();
            const std::size_t room = given.capacity();
            buffer.swap(given);
            joined = 1;
            // Only a saving: without the memory for it, the batch goes back as it is.
            try {
                if (given.capacity() < room) given.reserve(room);
            } catch (const std::bad_alloc&) {
            }
        } else if (total > buffer.capacity()) {
            growFresh(buffer, std::max(total, 2 * buffer.capacity()));
        }
        for (; joined < taken.size(); ++joined)
            buffer.insert(buffer.end(), taken[joined]->begin(), taken[joined]->end());
    }

    // Room for `n` events in storage that is new to the process (a join of many batches
    // is megabytes): its pages fault in as the batches are copied, and in huge pages where
    // the kernel grants them on request. One fault per 4 KiB page costs more than the
    // copy, and a reader that falls behind would then fall further behind.
    static void growFresh(std::vector<E>& events, std::size_t n)
    {
        events.reserve(n);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
        const auto first = reinterpret_cast<std::uintptr_t>(events.data() + events.size());
        const auto end = reinterpret_cast<std::uintptr_t>(events.data() + events.capacity());
        const std::uintptr_t from = (first + huge - 1) & ~(huge - 1);
        const std::uintptr_t to = end & ~(huge - 1);
        // Advice only: refused (an old kernel, say), the pages come in small.
        if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
    }

    // True when `batch` is the only holder of its events, so they may move. The fence
    // orders this thread's changes after every read of the holders that let go.
    static bool soleHolder(const Batch& batch)
    {
        if (batch.use_count() != 1) return false;
        std::atomic_thread_fence(std::memory_order_acquire);
        return true;
    }

    void take(const Batch& batch)
    {
        if (batch && !batch->empty()) taken.push_back(batch);
    }

    // An exception from stop leaves the events already taken in the buffer.
    void waitForNEvents(std::uint64_t n, Timeout timeout, const Stop& stop)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto limit =
            timeout ? std::optional<std::chrono::nanoseconds>(std::chrono::milliseconds(*timeout)) : std::nullopt;
        for (;;) {
            detail::drainWaiting(*this->inputChannel, [&](const Batch& batch) { take(batch); });
            join();
            if (buffer.size() >= n) return;
            const auto elapsed = std::chrono::steady_clock::now() - start;
            if (limit && elapsed > *limit) return;
            if (stop()) return;
            // Wakes as soon as a batch arrives; never past the time-out.
            auto wait = std::chrono::duration_cast<std::chrono::microseconds>(pollInterval);
            if (limit) {
                const auto left = std::chrono::duration_cast<std::chrono::microseconds>(*limit - elapsed) +
                                  std::chrono::microseconds(1);
                wait = std::clamp(left, std::chrono::microseconds(0), wait);
            }
            if (auto batch = this->inputChannel->receiveOrTimeout(wait)) take(*batch);
        }
    }

    std::vector<E> takeBuffer()
    {
        std::vector<E> out;
        out.swap(buffer);
        return out;
    }

    std::vector<E> buffer;
    // Taken during one turn of a read, not yet in the buffer (only while a read runs).
    std::vector<Batch> taken;
    mutable iris::NodeMutex readMutex;
};

} // namespace graph::nodes

GRAPH_NODE_TEMPLATE(class E, graph::nodes::BufferSinkNode<E>, "BufferSinkNode", E,
                    (kestrum::Constructor<>{}.documented("A node that keeps the events it takes in until they are "
                                                         "read (get_events, get_n_events).")),
                    KESTRUM_FUNCTION(isEmpty), KESTRUM_FUNCTION(getBuf), KESTRUM_FUNCTION(getEvents),
                    kestrum::waitingFunction("getEventsBlocking",
                                             static_cast<std::vector<E> (Self::*)(typename Self::Timeout,
                                                                                  const typename Self::Stop&)>(
                                                 &Self::getEventsBlocking),
                                             "timeout")
                        .documented("The events buffered, waiting until at least one is there, at most timeout "
                                    "milliseconds (None: no limit)."),
                    kestrum::waitingFunction("getNEvents",
                                             static_cast<std::vector<E> (Self::*)(std::uint64_t, typename Self::Timeout,
                                                                                  const typename Self::Stop&)>(
                                                 &Self::getNEvents),
                                             "n", "timeout")
                        .documented("Waits until n events are buffered, at most timeout milliseconds (None: no "
                                    "limit), and takes what is there."),
                    KESTRUM_NAMED_FUNCTION("getInputChannel", getInput)
                        .documented("The node's input, a handle to pass to a source's add_destination."));
