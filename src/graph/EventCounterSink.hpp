#pragma once
// Counts the events that reach it, for a program that asks how many arrived
// since it last asked.
//
// A count needs no storage: a batch is counted by the thread that pushes it, and
// nothing is queued. So a counter counts every event that reaches it whether a graph
// runs it or nobody touches it until the end (a served counter, say), and its memory
// stays the same however fast events come.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "channel/Channel.hpp"
#include "graph/NodeDeclarations.hpp"
#include "graph/SinkNode.hpp"
#include "kestrum/meta/Meta.hpp"

namespace graph::nodes {

template <class E>
class EventCounterSink : public SinkNode<std::shared_ptr<std::vector<E>>> {
public:
    using Batch = std::shared_ptr<std::vector<E>>;

    EventCounterSink() { this->inputChannel->setHook(counted); }

    // Nothing waits in the input: every batch was counted as it came.
    void apply() override {}

    // Events since the previous call.
    std::uint64_t getCount() { return counted->count.exchange(0, std::memory_order_relaxed); }

private:
    // Held by the input channel as well: a producer that still pushes into the channel
    // after the node has gone counts into it harmlessly.
    struct Tally final : iris::ChannelHook<Batch> {
        bool take(Batch& batch) override
        {
            if (batch) count.fetch_add(batch->size(), std::memory_order_relaxed);
            batch.reset();
            return true;
        }
        std::atomic<std::uint64_t> count{0};
    };

    std::shared_ptr<Tally> counted = std::make_shared<Tally>();
};

} // namespace graph::nodes

GRAPH_NODE_TEMPLATE(class E, graph::nodes::EventCounterSink<E>, "EventCounterSink", E,
                    (kestrum::Constructor<>{}.documented("A node that counts the events it takes in; serve it with "
                                                         "a node's serve and wire a source into its input.")),
                    KESTRUM_FUNCTION(getCount)
                        .documented("The events counted since the last call, which starts the count again."),
                    KESTRUM_NAMED_FUNCTION("getInputChannel", getInput)
                        .documented("The node's input, a handle to pass to a source's add_destination."),
                    KESTRUM_FUNCTION(getDroppedEvents)
                        .documented("The events the node let go because what it feeds did not take them."));
