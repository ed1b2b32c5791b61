#pragma once
// Where events leave a graph: a chip model collects what was written into its
// sink from its own worker loop.
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "graph/ChannelHandle.hpp"
#include "graph/NodeDeclarations.hpp"
#include "iris/FilterInterface.hpp"
#include "kestrum/meta/BaseClasses.hpp"
#include "kestrum/wire/BoxedPtr.hpp"
#include "kestrum/meta/Meta.hpp"
#include "kestrum/meta/SnakeCase.hpp"

namespace graph::nodes {

template <class T>
class SinkNode : public iris::SinkInterface<T> {
public:
    // The input handle, boxed for wiring by remote calls.
    kestrum::BoxedPtr getInput() const { return detail::boxChannelHandle(this->getInputChannel()); }
};

template <class E>
class BasicSinkNode : public SinkNode<std::shared_ptr<std::vector<E>>> {
public:
    // Takes at most one batch; never waits.
    void apply() override
    {
        std::lock_guard guard(mutex);
        if (auto batch = this->inputChannel->tryReceive()) {
            if (*batch) buffer.insert(buffer.end(), (*batch)->begin(), (*batch)->end());
        }
    }

    // The whole buffer, moved out; each buffered event goes to one taker only.
    std::vector<E> takeEvents()
    {
        std::lock_guard guard(mutex);
        std::vector<E> out;
        out.swap(buffer);
        return out;
    }

    // Everything received since the last call, after one more apply().
    std::vector<E> getEventBuf()
    {
        apply();
        return takeEvents();
    }

    // The input handle, boxed, under the name remote callers know.
    kestrum::BoxedPtr getInputNode() const { return this->getInput(); }

protected:
    iris::NodeMutex mutex;
    std::vector<E> buffer;
};

} // namespace graph::nodes

// A chip model's sink node, reached remotely, or made in Python to collect events: its
// buffer and its input handle.
GRAPH_NODE_TEMPLATE(class E, graph::nodes::BasicSinkNode<E>, "BasicSinkNode", E,
                    (kestrum::Constructor<>{}.documented("A node that keeps the events it takes in: "
                                                         "get_event_buf() answers them.")),
                    KESTRUM_FUNCTION(getEventBuf),
                    KESTRUM_FUNCTION(getInputNode));
