#pragma once
// Taking batches out of a node's input channel during one pass.
#include <cstddef>
#include <memory>
#include <utility>

#include "channel/Channel.hpp"

namespace graph::nodes::detail {

// One pass takes no more than a channel may hold, so a producer that never
// pauses cannot keep a pass (and the graph thread) going forever.
inline constexpr std::size_t maxBatchesPerPass = 4096;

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

} // namespace graph::nodes::detail
