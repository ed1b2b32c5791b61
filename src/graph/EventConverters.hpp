#pragma once
// Function filters that convert chip events to the visualiser's record, and
// forwarders. The templates take a chip's own variants and the alternatives they
// convert, found by type wherever they stand; they rely on those records' field names.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <memory>
#include <variant>
#include <vector>

#include "graph/BatchKernels.hpp"
#include "graph/FunctionFilter.hpp"
#include "iris/NodeInterface.hpp"
#include "kestrum/meta/StaticFor.hpp"
#include "vantor/Event.hpp"

namespace graph::nodes {

template <class E>
using EventBatch = std::shared_ptr<std::vector<E>>;

namespace detail {

// The position of D among the alternatives of V.
template <class V, class D>
constexpr std::size_t alternativeIndex()
{
    std::size_t index = std::variant_npos;
    kestrum::staticFor<0, std::variant_size_v<V>>([&](auto i) {
        if (index == std::variant_npos && std::is_same_v<std::variant_alternative_t<i, V>, D>) index = i;
    });
    return index;
}

// Alternative I of the event, whichever it holds: read raw where the layout
// allows it (the value is used only when it holds I), else a default record.
template <std::size_t I, class V>
std::variant_alternative_t<I, V> alternativeOrBytes(const V& event)
{
    if constexpr (rawAlternativeReadable<V, I>) {
        return rawAlternative<I>(event, alternativeOffset<V, I>());
    } else {
        const auto* value = std::get_if<I>(&event);
        return value != nullptr ? *value : std::variant_alternative_t<I, V>{};
    }
}

// A flag of a record read raw: its byte may hold anything when the record is
// not the one the event holds, so a bool is read as a byte.
template <class T>
unsigned flagOf(const T& value)
{
    if constexpr (std::is_same_v<T, bool>) {
        unsigned char byte;
        std::memcpy(&byte, &value, 1);
        return byte != 0 ? 1u : 0u;
    } else {
        return value != 0 ? 1u : 0u;
    }
}

// Only the alternative D of V; everything else, spikes included, is dropped.
template <class V, class D>
void appendDvsAsVantor(const EventBatch<V>& in, std::vector<vantor::Event>& out)
{
    constexpr std::size_t I = alternativeIndex<V, D>();
    static_assert(I != std::variant_npos, "D is not an alternative of V");
    out.reserve(out.size() + in->size());
    appendSelected<true>(
        out, in->data(), in->data() + in->size(), [](const V& event) { return event.index() == I; },
        [](const V& event) {
            const D e = alternativeOrBytes<I>(event);
            return vantor::Event(0, e.y, e.x, 0, e.timestamp, flagOf(e.p));
        });
}

template <class V, class D>
EventBatch<vantor::Event> dvsToVantor(const EventBatch<V>& in)
{
    auto out = std::make_shared<std::vector<vantor::Event>>();
    appendDvsAsVantor<V, D>(in, *out);
    return out;
}

// Spikes (alternative S of V) get source 0, DVS events (alternative D) source 1.
template <class V, class S, class D>
void appendSpikesAndDvsAsVantor(const EventBatch<V>& in, std::vector<vantor::Event>& out)
{
    constexpr std::size_t spike = alternativeIndex<V, S>();
    constexpr std::size_t dvs = alternativeIndex<V, D>();
    static_assert(spike != std::variant_npos && dvs != std::variant_npos, "S and D are alternatives of V");
    out.reserve(out.size() + in->size());
    appendSelected<true>(
        out, in->data(), in->data() + in->size(),
        [](const V& event) { return (event.index() == spike) | (event.index() == dvs); },
        [](const V& event) {
            const S s = alternativeOrBytes<spike>(event);
            const D d = alternativeOrBytes<dvs>(event);
            const vantor::Event spikeEvent(0, s.y, s.x, s.layer, s.timestamp, s.feature);
            const vantor::Event dvsEvent(1, d.y, d.x, 0, d.timestamp, flagOf(d.p));
            return event.index() == spike ? spikeEvent : dvsEvent;
        });
}

template <class V, class S, class D>
EventBatch<vantor::Event> spikesAndDvsToVantor(const EventBatch<V>& in)
{
    auto out = std::make_shared<std::vector<vantor::Event>>();
    appendSpikesAndDvsAsVantor<V, S, D>(in, *out);
    return out;
}

} // namespace detail

// V: a chip's output variant, D: its DVS event alternative.
template <class V, class D>
std::unique_ptr<iris::NodeInterface> dvsToVantorConverter()
{
    return std::make_unique<FunctionFilter<EventBatch<V>, EventBatch<vantor::Event>>>(detail::appendDvsAsVantor<V, D>);
}

// V: a chip's output variant, S its spike and D its DVS event alternative.
template <class V, class S, class D>
std::unique_ptr<iris::NodeInterface> spikesAndDvsToVantorConverter()
{
    return std::make_unique<FunctionFilter<EventBatch<V>, EventBatch<vantor::Event>>>(
        detail::appendSpikesAndDvsAsVantor<V, S, D>);
}

// Passes every batch on as it came: the same shared vector, no event copied.
template <class V>
std::unique_ptr<iris::NodeInterface> forward()
{
    return std::make_unique<FunctionFilter<EventBatch<V>, EventBatch<V>>>([](const EventBatch<V>& batch) { return batch; });
}

} // namespace graph::nodes
