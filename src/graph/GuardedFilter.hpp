#pragma once
// A filter node whose destination list may be changed from another thread
// while it runs: a node handed out by a running graph can still be wired from
// Python, so wiring and forwarding share one lock instead of racing.
#include <any>
#include <mutex>
#include <utility>
#include <vector>

#include "iris/FilterInterface.hpp"

namespace graph::nodes {

template <class In, class Out>
class GuardedFilter : public iris::FilterInterface<In, Out> {
    using Base = iris::FilterInterface<In, Out>;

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

protected:
    void send(Out&& batch)
    {
        std::lock_guard guard(destinationsMutex);
        this->forwardResult(std::move(batch));
    }

    void sendInBulk(std::vector<Out>&& batches)
    {
        std::lock_guard guard(destinationsMutex);
        this->forwardResultsInBulk(std::move(batches));
    }

private:
    std::mutex destinationsMutex;
};

} // namespace graph::nodes
