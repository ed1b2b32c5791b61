#pragma once
// Function filters that convert chip events to the visualiser's record, and
// forwarders. The templates take a chip's own variants; they rely only on the
// alternative positions and field names of those variants.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "graph/FunctionFilter.hpp"
#include "iris/NodeInterface.hpp"
#include "vantor/Event.hpp"

namespace graph::nodes {

template <class E>
using EventBatch = std::shared_ptr<std::vector<E>>;

namespace detail {

// Only the alternative D of V; everything else, spikes included, is dropped.
template <class V, class D>
EventBatch<vantor::Event> dvsToVantor(const EventBatch<V>& in)
{
    auto out = std::make_shared<std::vector<vantor::Event>>();
    out->reserve(in->size());
    for (const auto& event : *in) {
        if (const auto* e = std::get_if<D>(&event)) {
            out->emplace_back(0, e->y, e->x, 0, e->timestamp, e->p ? 1u : 0u);
        }
    }
    return out;
}

// Spikes (alternative 0) get source 0, DVS events (alternative 1) source 1.
template <class V>
EventBatch<vantor::Event> spikesAndDvsToVantor(const EventBatch<V>& in)
{
    auto out = std::make_shared<std::vector<vantor::Event>>();
    out->reserve(in->size());
    for (const auto& event : *in) {
        if (const auto* s = std::get_if<0>(&event)) {
            out->emplace_back(0, s->y, s->x, s->layer, s->timestamp, s->feature);
        } else if (const auto* d = std::get_if<1>(&event)) {
            out->emplace_back(1, d->y, d->x, 0, d->timestamp, d->p ? 1u : 0u);
        }
    }
    return out;
}

} // namespace detail

// V: a chip's output variant, D: its DVS event alternative.
template <class V, class D>
std::unique_ptr<iris::NodeInterface> dvsToVantorConverter()
{
    return std::make_unique<FunctionFilter<EventBatch<V>, EventBatch<vantor::Event>>>(detail::dvsToVantor<V, D>);
}

// V: the mirel2 output variant (spike first, DVS event second).
template <class V>
std::unique_ptr<iris::NodeInterface> mirel2OutputEventToDvsVantorConverter()
{
    return std::make_unique<FunctionFilter<EventBatch<V>, EventBatch<vantor::Event>>>(detail::spikesAndDvsToVantor<V>);
}

// Passes every batch on as it came: the same shared vector, no event copied.
template <class V>
std::unique_ptr<iris::NodeInterface> forward()
{
    return std::make_unique<FunctionFilter<EventBatch<V>, EventBatch<V>>>([](const EventBatch<V>& batch) { return batch; });
}

} // namespace graph::nodes
