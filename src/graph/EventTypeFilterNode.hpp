#pragma once
// Lets through the events of one selected alternative of a chip's output
// variant, chosen at run time by its qualified name. Destinations may take
// batches of the whole variant (the kept events, still wrapped) or batches of
// exactly one alternative (the kept events as plain records), so the node keeps
// its own list of tagged destinations instead of a filter interface's.
#include <any>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "graph/NodeDeclarations.hpp"
#include "channel/Channel.hpp"
#include "graph/BatchKernels.hpp"
#include "iris/FilterInterface.hpp"
#include "iris/NodeInterface.hpp"
#include "kestrum/wire/BoxedPtr.hpp"
#include "kestrum/meta/Meta.hpp"
#include "kestrum/base/PeerText.hpp"
#include "kestrum/meta/StaticFor.hpp"

namespace graph::nodes {

template <class V>
class EventTypeFilterNode;

// Destination index 0 is the whole variant, index i (1..N) alternative i-1.
template <class... A>
class EventTypeFilterNode<std::variant<A...>> : public iris::NodeInterface {
public:
    using Variant = std::variant<A...>;
    static constexpr std::size_t N = sizeof...(A);

    template <std::size_t I>
    using BatchOf = std::conditional_t<I == 0, std::shared_ptr<std::vector<Variant>>,
                                       std::shared_ptr<std::vector<std::variant_alternative_t<(I == 0 ? 0 : I - 1), Variant>>>>;

private:
    template <std::size_t I>
    using ChannelRefOf = std::weak_ptr<iris::Channel<BatchOf<I>>>;

    template <class Seq>
    struct DestinationOf;
    template <std::size_t... I>
    struct DestinationOf<std::index_sequence<I...>> {
        using type = std::variant<ChannelRefOf<I>...>;
    };

public:
    using WholeBatch = BatchOf<0>;
    using Destination = typename DestinationOf<std::make_index_sequence<N + 1>>::type;

    // Batches that wait before any selection are kept, but never more than this:
    // the oldest go first, so a node nobody selects does not grow without bound.
    static constexpr std::size_t maxWaitingBatches = iris::FilterInterface<WholeBatch, WholeBatch>::maxQueuedBatches;

    EventTypeFilterNode()
        : inputChannel(std::make_shared<iris::Channel<WholeBatch>>(iris::Channel<WholeBatch>::defaultCapacity)),
          inputHandle(std::weak_ptr<iris::Channel<WholeBatch>>(inputChannel))
    {
        using Bounds = iris::FilterInterface<WholeBatch, WholeBatch>;
        inputChannel->limit(Bounds::maxQueuedBatches, Bounds::maxQueuedBytes);
        typeNames[0] = kestrum::registeredName<Variant>();
        kestrum::staticFor<1, N + 1>(
            [&](auto i) { typeNames[i] = kestrum::shownTypeText<std::variant_alternative_t<i - 1, Variant>>(); });
    }

    ~EventTypeFilterNode() override { kestrum::revokeBoxedPtr(&inputHandle); }

    // Selects the table entry equal to `name` (exactly: case, namespace and spacing).
    void setDesiredType(std::string name) const
    {
        for (std::size_t i = 0; i <= N; ++i) {
            if (typeNames[i] == name) {
                desiredIndex.exchange(static_cast<std::int32_t>(i));
                // Batches kept while nothing was selected can go now.
                inputChannel->wake();
                return;
            }
        }
        throw std::runtime_error("The desired type: \"" + kestrum::bounded(name) + "\" is unknown!");
    }

    // The selected alternative's name; empty while the whole variant or nothing is selected.
    std::string getDesiredType() const
    {
        const auto d = desiredIndex.load();
        if (d >= 1 && static_cast<std::size_t>(d) <= N) return typeNames[static_cast<std::size_t>(d)];
        return {};
    }

    const std::array<std::string, N + 1>& getAvailableTypes() const noexcept { return typeNames; }

    const std::any* getInputChannel() const override { return &inputHandle; }

    // Until a type is selected the input is kept, not worked on.
    bool hasWork() const override { return desiredIndex.load() >= 0 && inputChannel->sizeApprox() > 0; }
    void watchInput(std::shared_ptr<iris::WorkSignal> signal) override { inputChannel->watch(std::move(signal)); }
    std::uint64_t getDroppedEvents() const override { return inputChannel->droppedEvents(); }

    // An edge made again adds nothing and says so.
    bool connectTo(iris::NodeInterface& other) override { return listOnce(other.getInputChannel(), false); }
    bool disconnectFrom(iris::NodeInterface& other) override { return removeDestination(other.getInputChannel()); }

    // True once the channel is a destination: added now, or listed already (once).
    bool addDestination(const std::any* channel) override { return listOnce(channel, true); }

    bool removeDestination(const std::any* channel) override
    {
        const auto parsed = parseDestinationChannel(channel);
        const process::ForkWaited brief;
        std::lock_guard guard(destinationsMutex);
        if (!parsed || !existingDestination(*parsed)) return false;
        return iris::detail::eraseIf(destinations, [&](const Destination& d) { return sameChannel(d, *parsed); }) > 0;
    }

    // Never waits.
    void apply() override
    {
        const auto d = desiredIndex.load();
        // A node handed out by a running graph may still be wired from another thread. A fork
        // waits for the pass, as for any node's hand-off.
        const process::ForkWaited brief;
        std::lock_guard guard(destinationsMutex);
        if (d < 0) {
            while (inputChannel->sizeApprox() > maxWaitingBatches && inputChannel->tryReceive()) {
            }
        }
        kestrum::staticFor<0, N + 1>([&](auto i) {
            if (d == static_cast<std::int32_t>(i.value)) step(i);
        });
        removeExpiredDestinations();
    }

    // Which destination index a handle's channel type has; none for any other type.
    std::optional<Destination> parseDestinationChannel(const std::any* channel) const
    {
        std::optional<Destination> parsed;
        if (channel == nullptr || !channel->has_value()) return parsed;
        kestrum::staticFor<0, N + 1>([&](auto i) {
            if (parsed) return;
            if (const auto* ref = std::any_cast<ChannelRefOf<i>>(channel)) parsed.emplace(std::in_place_index<i>, *ref);
        });
        return parsed;
    }

private:
    // False for a channel this node cannot send to, and for one listed already unless that counts.
    bool listOnce(const std::any* channel, bool listedCounts)
    {
        const auto parsed = parseDestinationChannel(channel);
        if (!parsed) return false;
        const process::ForkWaited brief;
        std::lock_guard guard(destinationsMutex);
        if (existingDestination(*parsed)) return listedCounts;
        destinations.push_back(*parsed);
        return true;
    }

    // Identity is the channel object, whatever kind of destination it is listed as.
    bool existingDestination(const Destination& destination) const
    {
        for (const auto& d : destinations) {
            if (sameChannel(d, destination)) return true;
        }
        return false;
    }

    static bool sameChannel(const Destination& a, const Destination& b)
    {
        return std::visit([](const auto& x, const auto& y) { return !x.owner_before(y) && !y.owner_before(x); }, a,
                          b);
    }

    template <std::size_t I>
    void step(std::integral_constant<std::size_t, I>)
    {
        // Only the outputs that someone takes are built.
        const bool whole = hasDestination(0);
        const bool typed = I > 0 && hasDestination(I);
        const std::size_t total = detail::takeWaiting(*inputChannel, waiting_);
        auto kept = std::make_shared<std::vector<Variant>>();
        if constexpr (I == 0) {
            if (whole) {
                kept->reserve(total);
                for (const auto& batch : waiting_) kept->insert(kept->end(), batch->begin(), batch->end());
            }
        } else {
            using Alternative = std::variant_alternative_t<I - 1, Variant>;
            auto plain = std::make_shared<std::vector<Alternative>>();
            const auto isSelected = [](const Variant& event) { return event.index() == I - 1; };
            if (whole) kept->reserve(total);
            if (typed) plain->reserve(total);
            for (const auto& batch : waiting_) {
                const Variant* first = batch->data();
                const Variant* last = first + batch->size();
                if (whole) detail::appendSelected<true>(*kept, first, last, isSelected, detail::AsIs{});
                if (!typed) continue;
                if constexpr (detail::rawAlternativeReadable<Variant, I - 1>) {
                    const std::size_t offset = detail::alternativeOffset<Variant, I - 1>();
                    detail::appendSelected<true>(*plain, first, last, isSelected, [offset](const Variant& e) {
                        return detail::rawAlternative<I - 1>(e, offset);
                    });
                } else {
                    for (const Variant* e = first; e < last; ++e) {
                        if (const auto* alternative = std::get_if<I - 1>(e)) plain->push_back(*alternative);
                    }
                }
            }
            if (!plain->empty()) {
                if (!kept->empty()) sendToDestinations<0>(kept);
                sendToDestinations<I>(plain);
                kept.reset();
            }
        }
        waiting_.clear();
        if (kept && !kept->empty()) sendToDestinations<0>(kept);
    }

    bool hasDestination(std::size_t index) const
    {
        for (const auto& destination : destinations) {
            if (destination.index() == index) return true;
        }
        return false;
    }

    template <std::size_t I>
    void sendToDestinations(const BatchOf<I>& batch) const
    {
        for (const auto& destination : destinations) {
            if (destination.index() != I) continue;
            if (auto channel = std::get<I>(destination).lock()) {
                channel->offer(batch);
            }
        }
    }

    void removeExpiredDestinations()
    {
        iris::detail::eraseIf(destinations,
                              [](const Destination& d) { return std::visit([](const auto& r) { return r.expired(); }, d); });
    }

    // Declared in this order so that the handle and destinations go before the channel.
    std::shared_ptr<iris::Channel<WholeBatch>> inputChannel;
    std::any inputHandle;
    std::vector<Destination> destinations;
    iris::NodeMutex destinationsMutex;
    std::array<std::string, N + 1> typeNames;
    std::vector<WholeBatch> waiting_;
    mutable std::atomic<std::int32_t> desiredIndex{-1};
};

} // namespace graph::nodes

GRAPH_NODE_TEMPLATE(class V, graph::nodes::EventTypeFilterNode<V>, "graph::nodes::EventTypeFilter", V,
                    (kestrum::Constructor<>{}), KESTRUM_FUNCTION(setDesiredType, "name"),
                    KESTRUM_FUNCTION(getDesiredType), KESTRUM_FUNCTION(getAvailableTypes), GRAPH_NODE_WIRING);
