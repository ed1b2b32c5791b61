#pragma once
// Taking batches out of a node's input channel during one pass.
#include <cstddef>
#include <memory>
#include <utility>

#include "channel/Channel.hpp"

namespace graph::nodes::detail {

// One pass takes no more than a channel may hold (in batches and in bytes), so a
// producer that never pauses cannot keep a pass (and the graph thread) going
// forever, nor make a node that gathers a pass's results hold more than that.
inline constexpr std::size_t maxBatchesPerPass = 4096;
inline constexpr std::size_t maxBytesPerPass = std::size_t{64} << 20;

// Hands every waiting batch (the shared pointer) to f, in order, without
// waiting. Null batches are skipped. Returns the number of batches taken.
template <class E, class F>
std::size_t drainWaiting(iris::Channel<std::shared_ptr<E>>& channel, F&& f)
{
    std::size_t taken = 0;
    std::size_t bytes = 0;
    while (taken < maxBatchesPerPass && bytes < maxBytesPerPass) {
        auto batch = channel.tryReceive();
        if (!batch) break;
        ++taken;
        bytes += iris::ChannelLoad<std::shared_ptr<E>>::bytes(*batch);
        if (*batch) f(*batch);
    }
    return taken;
}

} // namespace graph::nodes::detail
