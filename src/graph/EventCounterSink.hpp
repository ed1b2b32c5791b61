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
#include "graph/EventTypeText.hpp"
#include "graph/SinkNode.hpp"
#include "kestrum/BaseClasses.hpp"
#include "kestrum/Meta.hpp"
#include "kestrum/SnakeCase.hpp"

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

KESTRUM_TEMPLATE_MEMBERS(class E, graph::nodes::EventCounterSink<E>, (), (kestrum::Constructor<>{}));

KESTRUM_TEMPLATE_FUNCTIONS(class E, graph::nodes::EventCounterSink<E>,
                           KESTRUM_FUNCTION(getCount), KESTRUM_NAMED_FUNCTION("getInputChannel", getInput));

KESTRUM_TEMPLATE_BASES(class E, graph::nodes::EventCounterSink<E>, iris::NodeInterface);

template <class E>
struct kestrum::RegisterImplementation<graph::nodes::EventCounterSink<E>> {
    static std::string registerName()
    {
        return "EventCounterSink_" + kestrum::snakeCase(graph::nodes::detail::eventTypeText<E>());
    }
};
