#pragma once
// Graph nodes on corvex1 events: the neuron select filter and the two function
// filters that show spikes as one 64 x 64 image and keep timestamp wraps.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "corvex1/Corvex1Event.hpp"
#include "graph/Drain.hpp"
#include "graph/EventFilterGraph.hpp"
#include "graph/FunctionFilter.hpp"
#include "graph/NodeDeclarations.hpp"
#include "iris/FilterInterface.hpp"
#include "kestrum/meta/Meta.hpp"
#include "vantor/Event.hpp"

namespace corvex1 {
// The named nodes below, filed with the event filter graph's catalogue (Corvex1Nodes.cpp).
GRAPH_LINK_FILTER_NODES(filterNodes);
} // namespace corvex1

namespace graph::nodes {

namespace detail {

// chip x 1024 + core x 256 + neuron: 0 to 4095 on a board of four chips.
inline std::int32_t corvex1NeuronKey(const corvex1::Spike& s)
{
    return std::int32_t{s.chipId} * 1024 + std::int32_t{s.coreId} * 256 + std::int32_t{s.neuronId};
}

// Chips tile the image 2 x 2 (chip bit 0 right, bit 1 down), cores tile each
// chip 2 x 2 the same way, neurons each core 16 x 16; row 0 is at the bottom.
inline void appendCorvex1SpikesAsVantor(const std::shared_ptr<std::vector<corvex1::Corvex1Event>>& in,
                                        std::vector<vantor::Event>& out)
{
    for (const auto& event : *in) {
        const auto* s = std::get_if<corvex1::Spike>(&event);
        if (s == nullptr) continue;
        const std::int64_t c = s->chipId;
        const std::int64_t k = s->coreId;
        const std::int64_t n = s->neuronId;
        const std::int64_t x = (c % 2) * 32 + (k % 2) * 16 + (n % 16);
        const std::int64_t y = 63 - ((c / 2) * 32 + (k / 2) * 16 + n / 16);
        // Cores 0 and 3 lie on one diagonal of each chip.
        const std::uint32_t feature = (k == 0 || k == 3) ? 1 : 0;
        out.emplace_back(0, static_cast<std::uint64_t>(y), static_cast<std::uint64_t>(x), 0, s->timestamp, feature);
    }
}

inline std::shared_ptr<std::vector<corvex1::Corvex1Event>>
corvex1TimestampWraps(const std::shared_ptr<std::vector<corvex1::Corvex1Event>>& in)
{
    auto out = std::make_shared<std::vector<corvex1::Corvex1Event>>();
    for (const auto& event : *in) {
        if (event.index() == 1) out->push_back(event);
    }
    return out;
}

} // namespace detail

inline std::unique_ptr<iris::NodeInterface> corvex1EventToVantorConverter()
{
    return std::make_unique<FunctionFilter<std::shared_ptr<std::vector<corvex1::Corvex1Event>>,
                                           std::shared_ptr<std::vector<vantor::Event>>>>(
        detail::appendCorvex1SpikesAsVantor);
}

inline std::unique_ptr<iris::NodeInterface> corvex1TimestampWrapEventFilter()
{
    return std::make_unique<FunctionFilter<std::shared_ptr<std::vector<corvex1::Corvex1Event>>,
                                           std::shared_ptr<std::vector<corvex1::Corvex1Event>>>>(
        detail::corvex1TimestampWraps);
}

// Keeps the spikes of chosen neurons; passes everything until neurons are set
// and again after reset(). Forwards only batches that hold an event.
template <class E>
class Corvex1NeuronSelectNode
    : public iris::FilterInterface<std::shared_ptr<std::vector<E>>, std::shared_ptr<std::vector<E>>> {
public:
    using Batch = std::shared_ptr<std::vector<E>>;

    // Neuron keys (chip x 1024 + core x 256 + neuron); an empty list passes nothing.
    void setNeurons(std::vector<int> neurons)
    {
        std::function<bool(const E&)> predicate = [keys = std::move(neurons)](const E& event) {
            const auto* spike = std::get_if<corvex1::Spike>(&event);
            if (spike == nullptr) return false;
            const auto key = detail::corvex1NeuronKey(*spike);
            for (const int k : keys) {
                if (k == key) return true;
            }
            return false;
        };
        std::lock_guard guard(mutex);
        predicate_ = std::move(predicate);
    }

    void reset()
    {
        std::lock_guard guard(mutex);
        predicate_ = passAll;
    }

    void apply() override
    {
        std::lock_guard guard(mutex);
        auto out = std::make_shared<std::vector<E>>();
        detail::drainWaiting(*this->inputChannel, [&](const Batch& batch) {
            const auto predicate = predicate_;
            for (const auto& event : *batch) {
                if (predicate(event)) out->push_back(event);
            }
        });
        if (!out->empty()) this->forwardResult(std::move(out));
    }

private:
    static bool passAll(const E&) { return true; }

    std::mutex mutex;
    std::function<bool(const E&)> predicate_ = passAll;
};

} // namespace graph::nodes

GRAPH_NODE_TEMPLATE(class E, graph::nodes::Corvex1NeuronSelectNode<E>, "graph::nodes::Corvex1NeuronSelect", E,
                    (kestrum::Constructor<>{}), KESTRUM_FUNCTION(setNeurons, "neurons"),
                    KESTRUM_FUNCTION(reset)
                        .documented("Starts the node afresh, as made."),
                    GRAPH_NODE_WIRING);
