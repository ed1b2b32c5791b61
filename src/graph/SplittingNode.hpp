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
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "graph/BatchKernels.hpp"
#include "graph/BatchPool.hpp"
#include "graph/ChannelHandle.hpp"
#include "iris/FilterInterface.hpp"
#include "kestrum/wire/BoxedPtr.hpp"

namespace graph::nodes {

template <class E>
class SplittingNode : public iris::FilterInterface<std::shared_ptr<std::vector<E>>, std::shared_ptr<std::vector<E>>> {
    using Batch = std::shared_ptr<std::vector<E>>;
    using Base = iris::FilterInterface<Batch, Batch>;
    using ChannelRef = std::weak_ptr<iris::Channel<Batch>>;

public:
    using Predicate = std::function<bool(E)>;

    // Files (or replaces) the predicate of that name. A std::function is called
    // once per event; pass the callable itself (a lambda) and it is compiled into
    // the batch loop instead.
    void setPredicate(const std::string& name, Predicate predicate)
    {
        if (!predicate) throw std::invalid_argument("setPredicate: the predicate \"" + name + "\" is empty");
        setSelector(name, [predicate = std::move(predicate)](const E* first, const E* last, std::vector<E>& out) {
            for (; first < last; ++first) {
                if (predicate(*first)) out.push_back(*first);
            }
        });
    }

    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, Predicate> && std::is_invocable_r_v<bool, const F&, const E&>)
    void setPredicate(const std::string& name, F predicate)
    {
        setSelector(name, [predicate = std::move(predicate)](const E* first, const E* last, std::vector<E>& out) {
            detail::appendSelected(
                out, first, last, [&](const E& event) { return static_cast<bool>(predicate(event)); }, detail::AsIs{});
        });
    }

    // A destination needs a route: plain wiring without a predicate name is refused.
    bool addDestination(const std::any*) override { return false; }

    bool removeDestination(const std::any* channel) override
    {
        std::lock_guard guard(mutex);
        return removeRouted(channel);
    }

    // False for an unknown predicate name, a handle that is not a live channel of
    // this node's batch type, or a channel that has a route of another name; true for
    // one routed under this name already, which stays listed once.
    bool addDestination(const std::string& name, const kestrum::BoxedPtr& channel)
    {
        std::lock_guard guard(mutex);
        if (!selectors.contains(name)) return false;
        const std::any* handle = detail::unboxChannelHandle(channel);
        const auto* ref = iris::detail::channelOf<Batch>(handle);
        if (ref == nullptr || ref->expired()) return false;
        if (const auto route = routes.find(*ref); route != routes.end()) return route->second == name;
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
        // Only what is already waiting, and no more than a channel may hold, so a
        // producer that never pauses cannot keep one pass going forever.
        const std::size_t total = detail::takeWaiting(*this->inputChannel, waiting_);
        if (waiting_.empty() || total == 0) {
            waiting_.clear();
            return;
        }

        for (const auto& destination : this->destinations) {
            auto channel = destination.lock();
            if (!channel) continue;
            // Every destination is added with a route to a filed predicate.
            const auto route = routes.find(destination);
            if (route == routes.end()) continue;
            const auto selector = selectors.find(route->second);
            if (selector == selectors.end()) continue;
            auto selected = outputs_.take();
            selected->reserve(total);
            for (const auto& batch : waiting_) selector->second(batch->data(), batch->data() + batch->size(), *selected);
            // Sent even when empty: the destination sees that a pass happened.
            channel->offer(selected);
        }
        waiting_.clear();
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

    // Appends the accepted events of [first, last) to the output.
    using Selector = std::function<void(const E*, const E*, std::vector<E>&)>;

    void setSelector(const std::string& name, Selector selector)
    {
        std::lock_guard guard(mutex);
        selectors[name] = std::move(selector);
    }

    iris::NodeMutex mutex;
    std::unordered_map<std::string, Selector> selectors;
    std::map<ChannelRef, std::string, std::owner_less<ChannelRef>> routes;
    std::vector<Batch> waiting_;
    BatchPool<E> outputs_;
};

} // namespace graph::nodes
