#pragma once
// Function filters that convert camera and chip events: to the visualiser's
// record, to chip input events (so a camera can feed a chip), and forwarders.
// The chip templates take the chip's own variants; they rely only on the
// alternative positions and field names of those variants.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <memory>
#include <variant>
#include <vector>

#include "camera/event/DvsEvent.hpp"
#include "graph/BatchKernels.hpp"
#include "graph/FunctionFilter.hpp"
#include "iris/NodeInterface.hpp"
#include "kestrum/StaticFor.hpp"
#include "vantor/Event.hpp"

namespace graph::nodes {

template <class E>
using EventBatch = std::shared_ptr<std::vector<E>>;

namespace detail {

inline EventBatch<vantor::Event> cameraToVantor(const EventBatch<camera::event::DvsEvent>& in)
{
    auto out = std::make_shared<std::vector<vantor::Event>>();
    appendMapped(*out, in->data(), in->data() + in->size(), [](const camera::event::DvsEvent& e) {
        return vantor::Event(0, e.y, e.x, 0, static_cast<std::uint32_t>(static_cast<std::uint64_t>(e.timestamp)),
                             e.polarity ? 1u : 0u);
    });
    return out;
}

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
EventBatch<vantor::Event> dvsToVantor(const EventBatch<V>& in)
{
    constexpr std::size_t I = alternativeIndex<V, D>();
    static_assert(I != std::variant_npos, "D is not an alternative of V");
    auto out = std::make_shared<std::vector<vantor::Event>>();
    out->reserve(in->size());
    appendSelected<true>(
        *out, in->data(), in->data() + in->size(), [](const V& event) { return event.index() == I; },
        [](const V& event) {
            const D e = alternativeOrBytes<I>(event);
            return vantor::Event(0, e.y, e.x, 0, e.timestamp, flagOf(e.p));
        });
    return out;
}

// Spikes (alternative 0) get source 0, DVS events (alternative 1) source 1.
template <class V>
EventBatch<vantor::Event> spikesAndDvsToVantor(const EventBatch<V>& in)
{
    auto out = std::make_shared<std::vector<vantor::Event>>();
    out->reserve(in->size());
    appendSelected<true>(
        *out, in->data(), in->data() + in->size(), [](const V& event) { return event.index() <= 1; },
        [](const V& event) {
            const auto s = alternativeOrBytes<0>(event);
            const auto d = alternativeOrBytes<1>(event);
            const vantor::Event spike(0, s.y, s.x, s.layer, s.timestamp, s.feature);
            const vantor::Event dvs(1, d.y, d.x, 0, d.timestamp, flagOf(d.p));
            return event.index() == 0 ? spike : dvs;
        });
    return out;
}

// Alternative 1 of V is the chip's DVS input event.
template <class V>
EventBatch<V> cameraToDvsInput(const EventBatch<camera::event::DvsEvent>& in)
{
    using Dvs = std::variant_alternative_t<1, V>;
    auto out = std::make_shared<std::vector<V>>();
    appendMapped(*out, in->data(), in->data() + in->size(), [](const camera::event::DvsEvent& e) {
        Dvs d{};
        d.p = e.polarity;
        d.y = static_cast<std::uint8_t>(e.y);
        d.x = static_cast<std::uint8_t>(e.x);
        d.timestamp = 0;
        return V(std::in_place_index<1>, d);
    });
    return out;
}

// Alternative 1 of V is the chip's router event. Cameras feed layer 13.
template <class V>
std::variant_alternative_t<1, V> routerEvent(bool polarity, std::uint8_t y, std::uint8_t x)
{
    std::variant_alternative_t<1, V> r{};
    r.layer = 13;
    r.feature = polarity ? 1 : 0;
    r.y = y;
    r.x = x;
    return r;
}

// Coordinates keep their low 8 bits: 256 and above wrap.
template <class V>
EventBatch<V> cameraToRouterEvents(const EventBatch<camera::event::DvsEvent>& in)
{
    auto out = std::make_shared<std::vector<V>>();
    appendMapped(*out, in->data(), in->data() + in->size(), [](const camera::event::DvsEvent& e) {
        return V(std::in_place_index<1>,
                 routerEvent<V>(e.polarity, static_cast<std::uint8_t>(e.y), static_cast<std::uint8_t>(e.x)));
    });
    return out;
}

// The central 128 x 128 window of a 346 x 260 DAVIS346, moved to the origin.
inline constexpr int davis346WindowLeft = 110;
inline constexpr int davis346WindowTop = 66;
inline constexpr int davis346WindowSize = 128;

template <class V>
EventBatch<V> davis346Center128ToRouterEvents(const EventBatch<camera::event::DvsEvent>& in)
{
    auto out = std::make_shared<std::vector<V>>();
    out->reserve(in->size());
    // Coordinates below the window wrap to large unsigned values: one comparison per axis.
    const auto inside = [](const camera::event::DvsEvent& e) {
        return (static_cast<unsigned>(e.x - davis346WindowLeft) < unsigned{davis346WindowSize}) &
               (static_cast<unsigned>(e.y - davis346WindowTop) < unsigned{davis346WindowSize});
    };
    appendSelected(*out, in->data(), in->data() + in->size(), inside, [](const camera::event::DvsEvent& e) {
        return V(std::in_place_index<1>,
                 routerEvent<V>(e.polarity, static_cast<std::uint8_t>(e.y - davis346WindowTop),
                                static_cast<std::uint8_t>(e.x - davis346WindowLeft)));
    });
    return out;
}

} // namespace detail

inline std::unique_ptr<iris::NodeInterface> cameraToVantorConverter()
{
    return std::make_unique<FunctionFilter<EventBatch<camera::event::DvsEvent>, EventBatch<vantor::Event>>>(
        detail::cameraToVantor);
}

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

// V: the mirel2 input variant (its DVS input event second).
template <class V>
std::unique_ptr<iris::NodeInterface> cameraToMirel2InputConverter()
{
    return std::make_unique<FunctionFilter<EventBatch<camera::event::DvsEvent>, EventBatch<V>>>(detail::cameraToDvsInput<V>);
}

// V: a chip's input variant (its router event second).
template <class V>
std::unique_ptr<iris::NodeInterface> cameraToChipInputConverter()
{
    return std::make_unique<FunctionFilter<EventBatch<camera::event::DvsEvent>, EventBatch<V>>>(
        detail::cameraToRouterEvents<V>);
}

template <class V>
std::unique_ptr<iris::NodeInterface> davis346Center128ToChipInputConverter()
{
    return std::make_unique<FunctionFilter<EventBatch<camera::event::DvsEvent>, EventBatch<V>>>(
        detail::davis346Center128ToRouterEvents<V>);
}

// Passes every batch on as it came: the same shared vector, no event copied.
template <class V>
std::unique_ptr<iris::NodeInterface> forward()
{
    return std::make_unique<FunctionFilter<EventBatch<V>, EventBatch<V>>>([](const EventBatch<V>& batch) { return batch; });
}

} // namespace graph::nodes
