#pragma once
// Where events enter a graph from a producer thread (a chip model, a camera
// reader). Wiring may arrive on another thread (remote calls) while the producer
// writes; the destination list guards itself.
#include <any>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "graph/ChannelHandle.hpp"
#include "graph/NodeDeclarations.hpp"
#include "iris/FilterInterface.hpp"
#include "kestrum/wire/BoxedPtr.hpp"
#include "kestrum/meta/Meta.hpp"

namespace graph::nodes {

template <class T>
class SourceNode : public iris::SourceInterface<T> {
    using Base = iris::SourceInterface<T>;

public:
    using Base::addDestination;
    using Base::removeDestination;

    bool addDestination(const kestrum::BoxedPtr& channel) { return addDestination(detail::unboxChannelHandle(channel)); }
    bool removeDestination(const kestrum::BoxedPtr& channel)
    {
        return removeDestination(detail::unboxChannelHandle(channel));
    }
};

template <class E>
class BasicSourceNode : public SourceNode<std::shared_ptr<std::vector<E>>> {
public:
    // The events become one batch shared by every destination; an empty write sends nothing.
    // Taken by value: callers move their batch in, remote calls hand over the decoded one.
    void write(std::vector<E> events)
    {
        if (events.empty()) return;
        this->forwardResult(std::make_shared<std::vector<E>>(std::move(events)));
    }
    // A batch made by the producer (a recycled one, say), shared as it is; an empty or
    // null one sends nothing.
    void send(std::shared_ptr<std::vector<E>> batch)
    {
        if (!batch || batch->empty()) return;
        this->forwardResult(std::move(batch));
    }
};

} // namespace graph::nodes

// A camera's or a chip model's source node, reached remotely, or made in Python to feed a
// graph: writes and wiring.
GRAPH_NODE_TEMPLATE(class E, graph::nodes::BasicSourceNode<E>, "BasicSourceNode", E,
                    (kestrum::Constructor<>{}.documented("A node that sends the events written into it to its "
                                                         "destinations.")),
                    KESTRUM_FUNCTION(write, "events")
                        .documented("Sends these events, as one batch, to every destination of the node."),
                    kestrum::memberFunction(
                        "addDestination", static_cast<bool (Self::*)(const kestrum::BoxedPtr&)>(&Self::addDestination),
                        "channel")
                        .documented("Sends the node's events, from now on, also into channel (an input handle: "
                                    "get_node_input, get_input_channel)."));
