#pragma once
// The common node: takes batches of In from its own input channel and hands
// batches of Out to a list of destination channels. In = void makes a pure
// source (nothing can be wired into it), Out = void a pure sink.
//
// A node owns its input channel; everyone else, upstream destination lists
// included, holds weak references, so a destroyed node's channel goes with it
// and its upstream nodes drop the entry on their next send.
//
// The destination list has its own lock: a node handed out by a running graph
// may be wired (from Python, by remote calls) while its thread sends. What is done under it is
// brief, and a fork waits for it (process::ForkWaited): a child never finds it held by a thread
// of its parent.
#include <algorithm>
#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "channel/Channel.hpp"
#include "iris/NodeInterface.hpp"
#include "kestrum/wire/BoxedPtr.hpp"
#include "process/Epoch.hpp"
#include "process/Forks.hpp"

namespace iris {

// What using a node raises in a process forked while a thread of its parent held the node's lock.
inline constexpr const char* nodeHeldAtForkText = kestrum::heldAtFork::node;

// The lock of a node's wiring and state: a graph's thread, a board's reader or a poll thread
// holds it while it hands batches on, and a child forked meanwhile keeps it held for good.
class NodeMutex : public kestrum::ForkAwareMutex {
public:
    NodeMutex() : ForkAwareMutex(nodeHeldAtForkText) {}
};

namespace detail {

// Erases the matching elements, keeping the order of the others.
template <class T, class Predicate>
std::size_t eraseIf(std::vector<T>& values, Predicate&& predicate)
{
    const auto first = std::remove_if(values.begin(), values.end(), std::forward<Predicate>(predicate));
    const auto erased = static_cast<std::size_t>(values.end() - first);
    values.erase(first, values.end());
    return erased;
}

struct NoPart {};

template <class T>
using ChannelPtr = std::conditional_t<std::is_void_v<T>, NoPart, std::shared_ptr<Channel<T>>>;

template <class T>
using DestinationList = std::conditional_t<std::is_void_v<T>, NoPart, std::vector<std::weak_ptr<Channel<T>>>>;

// The channel a handle refers to, when it holds exactly a weak reference to a channel of T.
template <class T>
const std::weak_ptr<Channel<T>>* channelOf(const std::any* handle)
{
    if (handle == nullptr || !handle->has_value()) return nullptr;
    return std::any_cast<std::weak_ptr<Channel<T>>>(handle);
}

template <class T>
bool sameChannel(const std::weak_ptr<T>& a, const std::weak_ptr<T>& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

} // namespace detail

template <class In, class Out>
class FilterInterface : public NodeInterface {
public:
    static constexpr bool hasInput = !std::is_void_v<In>;
    static constexpr bool hasOutput = !std::is_void_v<Out>;

    // An input that already holds this many batches, or this many bytes of events,
    // takes no more until its node drains it: what is refused is dropped and counted
    // (getDroppedEvents), so a channel nobody reads cannot grow without bound.
    static constexpr std::size_t maxQueuedBatches = 4096;
    static constexpr std::size_t maxQueuedBytes = std::size_t{64} << 20;

    FilterInterface()
    {
        if constexpr (hasInput) {
            inputChannel = std::make_shared<Channel<In>>(Channel<In>::defaultCapacity);
            inputChannel->limit(maxQueuedBatches, maxQueuedBytes);
            inputHandle = std::weak_ptr<Channel<In>>(inputChannel);
        }
    }

    ~FilterInterface() override
    {
        // The handle may have been boxed for remote wiring: those boxes go stale now.
        kestrum::revokeBoxedPtr(&inputHandle);
    }

    void apply() override {}

    // Something is waiting in the input; a node that leaves its input queued on
    // purpose says so by overriding this.
    bool hasWork() const override
    {
        if constexpr (hasInput) return inputChannel->sizeApprox() > 0;
        else return false;
    }

    void watchInput(std::shared_ptr<WorkSignal> signal) override
    {
        if constexpr (hasInput) inputChannel->watch(std::move(signal));
    }

    const std::any* getInputChannel() const override { return &inputHandle; }

    std::uint64_t getDroppedEvents() const override
    {
        if constexpr (hasInput) return inputChannel->droppedEvents();
        else return 0;
    }

    // An edge made again adds nothing and says so.
    bool connectTo(NodeInterface& other) override
    {
        return !lists(other.getInputChannel()) && addDestination(other.getInputChannel());
    }
    bool disconnectFrom(NodeInterface& other) override { return removeDestination(other.getInputChannel()); }

    // True once the channel is a destination: added now, or listed already. False for anything
    // that is not a live channel of the output type, which is thereby told apart from a listed one.
    bool addDestination(const std::any* channel) override
    {
        if constexpr (hasOutput) {
            const auto* weak = detail::channelOf<Out>(channel);
            if (weak == nullptr || weak->expired()) return false;
            // A channel is listed once: a set-up run again (a client started again that wires
            // the same channel) changes nothing, rather than serving every batch twice.
            const process::ForkWaited brief;
            std::lock_guard guard(destinationsMutex);
            if (!listedLocked(*weak)) destinations.push_back(*weak);
            return true;
        } else {
            (void)channel;
            return false;
        }
    }

    bool removeDestination(const std::any* channel) override
    {
        if constexpr (hasOutput) {
            const auto* weak = detail::channelOf<Out>(channel);
            if (weak == nullptr) return false;
            const auto target = *weak;
            // An empty reference names no channel (it would match every other empty one).
            if (detail::sameChannel(target, std::weak_ptr<Channel<Out>>{})) return false;
            const process::ForkWaited brief;
            std::lock_guard guard(destinationsMutex);
            return detail::eraseIf(destinations, [&](const auto& d) { return detail::sameChannel(d, target); }) > 0;
        } else {
            (void)channel;
            return false;
        }
    }

protected:
    // Whether the channel is a destination already.
    bool lists(const std::any* channel)
    {
        if constexpr (hasOutput) {
            const auto* weak = detail::channelOf<Out>(channel);
            if (weak == nullptr) return false;
            // Held since the fork: the node's addDestination says so, in its own words.
            const process::ForkWaited brief;
            if (!destinationsMutex.lockUnlessHeldAtFork()) return false;
            std::lock_guard guard(destinationsMutex, std::adopt_lock);
            return listedLocked(*weak);
        } else {
            (void)channel;
            return false;
        }
    }

    template <class B = Out>
        requires(!std::is_void_v<B>)
    bool listedLocked(const std::weak_ptr<Channel<B>>& channel) const
    {
        return std::any_of(destinations.begin(), destinations.end(),
                           [&](const auto& d) { return detail::sameChannel(d, channel); });
    }

    // Sends one batch to every live destination; the batch is shared, never copied. The
    // last destination gets the sender's own hold, so a single consumer ends up the
    // batch's only holder (and may take its events over).
    template <class B = Out>
        requires(!std::is_void_v<B>)
    void forwardResult(std::type_identity_t<B>&& batch)
    {
        const process::ForkWaited brief;
        std::lock_guard guard(destinationsMutex);
        for (std::size_t i = 0; i < destinations.size(); ++i) {
            auto channel = destinations[i].lock();
            if (!channel) continue;
            if (i + 1 == destinations.size()) channel->offer(std::move(batch));
            else channel->offer(batch);
        }
        removeExpiredDestinations();
    }

    // The same for several batches under one lock, each destination getting them in order.
    template <class B = Out>
        requires(!std::is_void_v<B>)
    void forwardResultsInBulk(std::vector<B>&& batches)
    {
        const process::ForkWaited brief;
        std::lock_guard guard(destinationsMutex);
        if (!batches.empty()) {
            for (std::size_t i = 0; i < destinations.size(); ++i) {
                auto channel = destinations[i].lock();
                if (!channel) continue;
                const bool last = i + 1 == destinations.size();
                for (auto& batch : batches) {
                    if (last) channel->offer(std::move(batch));
                    else channel->offer(batch);
                }
            }
        }
        removeExpiredDestinations();
    }

    // Callers hold destinationsMutex (or keep all wiring under a lock of their own).
    template <class B = Out>
        requires(!std::is_void_v<B>)
    std::size_t removeExpiredDestinations()
    {
        return detail::eraseIf(destinations, [](const auto& d) { return d.expired(); });
    }

    // Declared in this order so that the handle and the destination list go before the channel.
    [[no_unique_address]] detail::ChannelPtr<In> inputChannel{};
    [[no_unique_address]] detail::DestinationList<Out> destinations{};
    NodeMutex destinationsMutex;
    std::any inputHandle;
};

// The node bases of pure sources and pure sinks.
template <class Out>
using SourceInterface = FilterInterface<void, Out>;
template <class In>
using SinkInterface = FilterInterface<In, void>;

} // namespace iris
