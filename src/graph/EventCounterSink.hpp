#pragma once
// Counts the events that reach it, for a program that asks how many arrived
// since it last asked.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "graph/Drain.hpp"
#include "graph/NodeDeclarations.hpp"
#include "graph/SinkNode.hpp"
#include "kestrum/Meta.hpp"

namespace graph::nodes {

template <class E>
class EventCounterSink : public SinkNode<std::shared_ptr<std::vector<E>>> {
public:
    using Batch = std::shared_ptr<std::vector<E>>;
    // Consumes at most one batch; never waits.
    void apply() override
    {
        std::lock_guard guard(mutex);
        if (auto batch = this->inputChannel->tryReceive()) {
            if (*batch) count += (*batch)->size();
        }
    }

    // Events since the previous call, batches still waiting included.
    std::uint64_t getCount()
    {
        std::lock_guard guard(mutex);
        detail::drainWaiting(*this->inputChannel, [&](const Batch& batch) { count += batch->size(); });
        const auto result = count;
        count = 0;
        return result;
    }

private:
    std::mutex mutex;
    std::uint64_t count = 0;
};

} // namespace graph::nodes

GRAPH_NODE_TEMPLATE(class E, graph::nodes::EventCounterSink<E>, "EventCounterSink", E, (kestrum::Constructor<>{}),
                    KESTRUM_FUNCTION(getCount), KESTRUM_NAMED_FUNCTION("getInputChannel", getInput),
                    KESTRUM_FUNCTION(getDroppedEvents));
