#pragma once
// The camera's graph nodes: the crop, decimate and rescale filters on its events,
// registered under names of their own, and a function filter that converts its events
// to the visualiser's record (a chip's converters are the chip layer's,
// chip/CameraInput.hpp). The named nodes are filed with the event filter graph's
// catalogue by this directory.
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

} // namespace detail

inline std::unique_ptr<iris::NodeInterface> cameraToVantorConverter()
{
    return std::make_unique<FunctionFilter<EventBatch<camera::event::DvsEvent>, EventBatch<vantor::Event>>>(
        detail::appendCameraAsVantor);
}

} // namespace graph::nodes

GRAPH_NODE(graph::nodes::EventCropNode<camera::event::DvsEvent>, "graph::nodes::DvsEventCrop",
           (kestrum::Constructor<>{}), KESTRUM_FUNCTION(setROI, "xtl", "ytl", "xbr", "ybr"),
           KESTRUM_FUNCTION(reset)
               .documented("Starts the node afresh, as made."),
           GRAPH_NODE_WIRING);
GRAPH_NODE(graph::nodes::EventDecimateNode<camera::event::DvsEvent>, "graph::nodes::DvsEventDecimate",
           (kestrum::Constructor<>{}), KESTRUM_FUNCTION(setDecimationFraction, "m", "l"),
           KESTRUM_FUNCTION(reset)
               .documented("Starts the node afresh, as made."),
           GRAPH_NODE_WIRING);
GRAPH_NODE(graph::nodes::EventRescaleNode<camera::event::DvsEvent>, "graph::nodes::DvsEventRescale",
           (kestrum::Constructor<>{}), KESTRUM_FUNCTION(setRescalingCoefficients, "first", "second"),
           KESTRUM_FUNCTION(reset)
               .documented("Starts the node afresh, as made."),
           GRAPH_NODE_WIRING);
