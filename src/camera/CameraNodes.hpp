#pragma once
// The camera's graph nodes: the crop, decimate and rescale filters on its events,
// registered under names of their own, and function filters that convert its
// events to the visualiser's record and to chip router events (so a camera can feed
// a chip; the chip templates take the chip's own variants and rely only on their
// alternative positions and field names). The named nodes are filed with the event
// filter graph's catalogue by this directory.
#include <atomic>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "camera/event/DvsEvent.hpp"
#include "graph/CameraEventNodes.hpp"
#include "graph/BatchKernels.hpp"
#include "graph/EventConverters.hpp"
#include "graph/EventFilterGraph.hpp"
#include "graph/FunctionFilter.hpp"
#include "graph/NodeDeclarations.hpp"
#include "iris/NodeInterface.hpp"
#include "vantor/Event.hpp"

namespace camera {
GRAPH_LINK_FILTER_NODES(filterNodes);
} // namespace camera

namespace graph::nodes {

namespace detail {

inline void appendCameraAsVantor(const EventBatch<camera::event::DvsEvent>& in, std::vector<vantor::Event>& out)
{
    appendMapped(out, in->data(), in->data() + in->size(), [](const camera::event::DvsEvent& e) {
        return vantor::Event(0, e.y, e.x, 0, static_cast<std::uint32_t>(static_cast<std::uint64_t>(e.timestamp)),
                             e.polarity ? 1u : 0u);
    });
}

inline EventBatch<vantor::Event> cameraToVantor(const EventBatch<camera::event::DvsEvent>& in)
{
    auto out = std::make_shared<std::vector<vantor::Event>>();
    appendCameraAsVantor(in, *out);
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
        detail::appendCameraAsVantor);
}

// V: a chip's input variant (its router event second).
template <class V>
std::unique_ptr<iris::NodeInterface> cameraToChipInputConverter()
{
    return std::make_unique<FunctionFilter<EventBatch<camera::event::DvsEvent>, EventBatch<V>>>(
        detail::cameraToRouterEvents<V>);
}

// Camera events that the converter into V's router events for a sensor of Size x Size
// pixels dropped, since the process started.
template <class V, unsigned Size>
std::atomic<std::uint64_t>& cameraEventsOutOfRangeCounter()
{
    static std::atomic<std::uint64_t> dropped{0};
    return dropped;
}
template <class V, unsigned Size>
std::uint64_t cameraEventsOutOfRange()
{
    return cameraEventsOutOfRangeCounter<V, Size>().load(std::memory_order_relaxed);
}

namespace detail {
// Only the events within the chip's Size x Size sensor pass, as they are; the others are
// counted and dropped instead of landing on another pixel.
template <class V, unsigned Size>
EventBatch<V> cameraToSensorRouterEvents(const EventBatch<camera::event::DvsEvent>& in)
{
    auto out = std::make_shared<std::vector<V>>();
    out->reserve(in->size());
    const auto inside = [](const camera::event::DvsEvent& e) { return (e.x < Size) & (e.y < Size); };
    appendSelected(*out, in->data(), in->data() + in->size(), inside, [](const camera::event::DvsEvent& e) {
        return V(std::in_place_index<1>,
                 routerEvent<V>(e.polarity, static_cast<std::uint8_t>(e.y), static_cast<std::uint8_t>(e.x)));
    });
    if (const std::size_t dropped = in->size() - out->size())
        cameraEventsOutOfRangeCounter<V, Size>().fetch_add(dropped, std::memory_order_relaxed);
    return out;
}
} // namespace detail

// The same for a chip whose sensor has Size x Size pixels.
template <class V, unsigned Size>
std::unique_ptr<iris::NodeInterface> cameraToChipInputConverter()
{
    return std::make_unique<FunctionFilter<EventBatch<camera::event::DvsEvent>, EventBatch<V>>>(
        detail::cameraToSensorRouterEvents<V, Size>);
}

template <class V>
std::unique_ptr<iris::NodeInterface> davis346Center128ToChipInputConverter()
{
    return std::make_unique<FunctionFilter<EventBatch<camera::event::DvsEvent>, EventBatch<V>>>(
        detail::davis346Center128ToRouterEvents<V>);
}

} // namespace graph::nodes

GRAPH_NODE(graph::nodes::EventCropNode<camera::event::DvsEvent>, "graph::nodes::DvsEventCrop",
           (kestrum::Constructor<>{}), KESTRUM_FUNCTION(setROI), KESTRUM_FUNCTION(reset),
           GRAPH_NODE_WIRING);
GRAPH_NODE(graph::nodes::EventDecimateNode<camera::event::DvsEvent>, "graph::nodes::DvsEventDecimate",
           (kestrum::Constructor<>{}), KESTRUM_FUNCTION(setDecimationFraction), KESTRUM_FUNCTION(reset),
           GRAPH_NODE_WIRING);
GRAPH_NODE(graph::nodes::EventRescaleNode<camera::event::DvsEvent>, "graph::nodes::DvsEventRescale",
           (kestrum::Constructor<>{}), KESTRUM_FUNCTION(setRescalingCoefficients), KESTRUM_FUNCTION(reset),
           GRAPH_NODE_WIRING);
