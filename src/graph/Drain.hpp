#pragma once
// Taking batches out of a node's input channel during one pass.
#include <chrono>
#include <cstddef>
#include <memory>
#include <utility>

#include "channel/Channel.hpp"

namespace graph::nodes::detail {

// One pass takes no more than a channel may hold, so a producer that never
// pauses cannot keep a pass (and the graph thread) going forever.
inline constexpr std::size_t maxBatchesPerPass = 4096;

// How long a node that would otherwise forward an empty batch waits for input
// first, so that an idle graph does not spin or flood its sinks.
inline constexpr std::chrono::microseconds idleWait{1000};

// Hands every waiting batch (the shared pointer) to f, in order, without
// waiting. Null batches are skipped. Returns the number of batches taken.
template <class E, class F>
std::size_t drainWaiting(iris::Channel<std::shared_ptr<E>>& channel, F&& f)
{
    std::size_t taken = 0;
    while (taken < maxBatchesPerPass) {
        auto batch = channel.tryReceive();
        if (!batch) break;
        ++taken;
        if (*batch) f(*batch);
    }
    return taken;
}

// As drainWaiting, but when nothing is waiting, first waits up to `wait` for one batch.
template <class E, class F>
std::size_t drainOrWait(iris::Channel<std::shared_ptr<E>>& channel, F&& f,
                        std::chrono::microseconds wait = idleWait)
{
    std::size_t taken = drainWaiting(channel, f);
    if (taken > 0) return taken;
    auto batch = channel.receiveOrTimeout(wait);
    if (!batch) return 0;
    if (*batch) f(*batch);
    return 1 + drainWaiting(channel, f);
}

} // namespace graph::nodes::detail
