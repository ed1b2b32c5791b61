#pragma once
// Where events leave a graph: a chip model collects what was written into its
// sink from its own worker loop.
#include <memory>
#include <mutex>
#include <vector>

#include "graph/ChannelHandle.hpp"
#include "iris/FilterInterface.hpp"
#include "kestrum/BoxedPtr.hpp"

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

    // Everything received since the last call, after one more apply().
    std::vector<E> getEventBuf()
    {
        apply();
        std::lock_guard guard(mutex);
        std::vector<E> out;
        out.swap(buffer);
        return out;
    }

protected:
    std::mutex mutex;
    std::vector<E> buffer;
};

} // namespace graph::nodes
