#pragma once
// A camera's events into a chip's input, as function filters of the event graph. The
// templates take the chip's own input variant V and rely only on its alternatives'
// positions or types and their field names.
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "camera/event/DvsEvent.hpp"
#include "graph/BatchKernels.hpp"
#include "graph/EventConverters.hpp"
#include "graph/FunctionFilter.hpp"
#include "iris/NodeInterface.hpp"

namespace chip {

namespace detail {

using graph::nodes::EventBatch;

// Every camera event as alternative D of V: p = polarity, y and x their low 8 bits,
// timestamp 0.
template <class V, class D>
EventBatch<V> cameraToDvsInput(const EventBatch<camera::event::DvsEvent>& in)
{
    static_assert(graph::nodes::detail::alternativeIndex<V, D>() != std::variant_npos, "D is not an alternative of V");
    auto out = std::make_shared<std::vector<V>>();
    graph::nodes::detail::appendMapped(*out, in->data(), in->data() + in->size(), [](const camera::event::DvsEvent& e) {
        D d{};
        d.p = e.polarity;
        d.y = static_cast<std::uint8_t>(e.y);
        d.x = static_cast<std::uint8_t>(e.x);
        d.timestamp = 0;
        return V(std::in_place_type<D>, d);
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
    graph::nodes::detail::appendMapped(*out, in->data(), in->data() + in->size(), [](const camera::event::DvsEvent& e) {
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
    graph::nodes::detail::appendSelected(
        *out, in->data(), in->data() + in->size(), inside, [](const camera::event::DvsEvent& e) {
            return V(std::in_place_index<1>,
                     routerEvent<V>(e.polarity, static_cast<std::uint8_t>(e.y - davis346WindowTop),
                                    static_cast<std::uint8_t>(e.x - davis346WindowLeft)));
        });
    return out;
}

} // namespace detail

namespace detail {
// Only the events within the chip's Size x Size sensor pass, as they are; the others are
// dropped instead of landing on another pixel.
template <class V, unsigned Size>
EventBatch<V> cameraToSensorRouterEvents(const EventBatch<camera::event::DvsEvent>& in)
{
    auto out = std::make_shared<std::vector<V>>();
    out->reserve(in->size());
    const auto inside = [](const camera::event::DvsEvent& e) { return (e.x < Size) & (e.y < Size); };
    graph::nodes::detail::appendSelected(
        *out, in->data(), in->data() + in->size(), inside, [](const camera::event::DvsEvent& e) {
            return V(std::in_place_index<1>,
                     routerEvent<V>(e.polarity, static_cast<std::uint8_t>(e.y), static_cast<std::uint8_t>(e.x)));
        });
    return out;
}
// A node that turns camera batches into chip input batches through `convert`.
template <class V>
std::unique_ptr<iris::NodeInterface> cameraConverter(EventBatch<V> (*convert)(const EventBatch<camera::event::DvsEvent>&))
{
    return std::make_unique<graph::nodes::FunctionFilter<EventBatch<camera::event::DvsEvent>, EventBatch<V>>>(convert);
}
} // namespace detail

// V: a chip's input variant, D its DVS input alternative.
template <class V, class D>
std::unique_ptr<iris::NodeInterface> cameraToDvsInputConverter()
{
    return detail::cameraConverter<V>(detail::cameraToDvsInput<V, D>);
}

// V: a chip's input variant (its router event second).
template <class V>
std::unique_ptr<iris::NodeInterface> cameraToChipInputConverter()
{
    return detail::cameraConverter<V>(detail::cameraToRouterEvents<V>);
}

// The same for a chip whose sensor has Size x Size pixels.
template <class V, unsigned Size>
std::unique_ptr<iris::NodeInterface> cameraToChipInputConverter()
{
    return detail::cameraConverter<V>(detail::cameraToSensorRouterEvents<V, Size>);
}

template <class V>
std::unique_ptr<iris::NodeInterface> davis346Center128ToChipInputConverter()
{
    return detail::cameraConverter<V>(detail::davis346Center128ToRouterEvents<V>);
}

} // namespace chip
