#pragma once
// Where events enter a graph from a producer thread (a chip model, a camera
// reader). Wiring may arrive on another thread (remote calls) while the producer
// writes, so the destination list is guarded by the node's mutex.
#include <any>
#include <memory>
#include <mutex>
#include <vector>

#include "graph/ChannelHandle.hpp"
#include "iris/FilterInterface.hpp"
#include "kestrum/BoxedPtr.hpp"

namespace graph::nodes {

template <class T>
class SourceNode : public iris::SourceInterface<T> {
    using Base = iris::SourceInterface<T>;

public:
    bool addDestination(const std::any* channel) override
    {
        std::lock_guard guard(destinationsMutex);
        return Base::addDestination(channel);
    }
    bool removeDestination(const std::any* channel) override
    {
        std::lock_guard guard(destinationsMutex);
        return Base::removeDestination(channel);
    }

    bool addDestination(const kestrum::BoxedPtr& channel) { return addDestination(detail::unboxChannelHandle(channel)); }
    bool removeDestination(const kestrum::BoxedPtr& channel)
    {
        return removeDestination(detail::unboxChannelHandle(channel));
    }

protected:
    void send(T&& batch)
    {
        std::lock_guard guard(destinationsMutex);
        this->forwardResult(std::move(batch));
    }

    std::mutex destinationsMutex;
};

template <class E>
class BasicSourceNode : public SourceNode<std::shared_ptr<std::vector<E>>> {
public:
    // The events become one batch shared by every destination; an empty write sends nothing.
    void write(std::vector<E>&& events)
    {
        if (events.empty()) return;
        this->send(std::make_shared<std::vector<E>>(std::move(events)));
    }
};

} // namespace graph::nodes
