#pragma once
// Sends each event to the destinations whose named predicate accepts it. The
// owning process files its predicates first; destinations are then added by
// predicate name, usually through remote calls while another thread runs
// apply(), so wiring and forwarding share the node's mutex.
//
// Routes hold their channels weakly: a channel whose node is gone is dropped
// together with its route instead of being kept alive and filled forever.
#include <any>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "graph/ChannelHandle.hpp"
#include "iris/FilterInterface.hpp"
#include "kestrum/BoxedPtr.hpp"

namespace graph::nodes {

template <class E>
class SplittingNode : public iris::FilterInterface<std::shared_ptr<std::vector<E>>, std::shared_ptr<std::vector<E>>> {
    using Batch = std::shared_ptr<std::vector<E>>;
    using Base = iris::FilterInterface<Batch, Batch>;
    using ChannelRef = std::weak_ptr<iris::Channel<Batch>>;

public:
    using Predicate = std::function<bool(E)>;

    // Files (or replaces) the predicate of that name.
    void setPredicate(const std::string& name, Predicate predicate)
    {
        std::lock_guard guard(mutex);
        predicates[name] = std::move(predicate);
    }

    // A destination needs a route: plain wiring without a predicate name is refused.
    bool addDestination(const std::any*) override { return false; }

    bool removeDestination(const std::any* channel) override
    {
        std::lock_guard guard(mutex);
        return removeRouted(channel);
    }

    // False for an unknown predicate name, a handle that is not a live channel of
    // this node's batch type, or a channel that already has a route.
    bool addDestination(const std::string& name, const kestrum::BoxedPtr& channel)
    {
        std::lock_guard guard(mutex);
        if (!predicates.contains(name)) return false;
        const std::any* handle = detail::unboxChannelHandle(channel);
        const auto* ref = iris::detail::channelOf<Batch>(handle);
        if (ref == nullptr || ref->expired() || routes.contains(*ref)) return false;
        routes.emplace(*ref, name);
        if (Base::addDestination(handle)) return true;
        routes.erase(*ref);
        return false;
    }

    bool removeDestination(const kestrum::BoxedPtr& channel)
    {
        std::lock_guard guard(mutex);
        return removeRouted(detail::unboxChannelHandle(channel));
    }

    kestrum::BoxedPtr getInput() const { return detail::boxChannelHandle(this->getInputChannel()); }

    void apply() override
    {
        std::lock_guard guard(mutex);
        std::vector<E> events;
        // Only what is already waiting, and no more than a channel may hold, so a
        // producer that never pauses cannot keep one pass going forever.
        for (std::size_t taken = 0; taken < Base::maxQueuedBatches; ++taken) {
            auto batch = this->inputChannel->tryReceive();
            if (!batch) break;
            if (*batch) events.insert(events.end(), (*batch)->begin(), (*batch)->end());
        }
        if (events.empty()) return;

        for (const auto& destination : this->destinations) {
            auto channel = destination.lock();
            if (!channel) continue;
            // Every destination is added with a route to a filed predicate.
            const auto route = routes.find(destination);
            if (route == routes.end()) continue;
            const auto predicate = predicates.find(route->second);
            if (predicate == predicates.end()) continue;
            auto selected = std::make_shared<std::vector<E>>();
            selected->reserve(events.size());
            for (const auto& event : events) {
                if (predicate->second(event)) selected->push_back(event);
            }
            // Sent even when empty: the destination sees that a pass happened.
            if (channel->sizeApprox() < Base::maxQueuedBatches) channel->push(std::move(selected));
        }
        this->removeExpiredDestinations();
        std::erase_if(routes, [](const auto& route) { return route.first.expired(); });
    }

private:
    bool removeRouted(const std::any* handle)
    {
        const auto* ref = iris::detail::channelOf<Batch>(handle);
        if (ref == nullptr) return false;
        const ChannelRef target = *ref;
        if (!Base::removeDestination(handle)) return false;
        return routes.erase(target) > 0;
    }

    std::mutex mutex;
    std::unordered_map<std::string, Predicate> predicates;
    std::map<ChannelRef, std::string, std::owner_less<ChannelRef>> routes;
};

} // namespace graph::nodes
