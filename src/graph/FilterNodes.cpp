// The catalogue of nodes that an event filter graph builds by name, in its
// fixed order.
#include <memory>

#include "camera/event/DvsEvent.hpp"
#include "corvex1/Corvex1Event.hpp"
#include "graph/CameraEventNodes.hpp"
#include "graph/Corvex1Nodes.hpp"
#include "graph/EventConverters.hpp"
#include "graph/EventFilterGraph.hpp"
#include "graph/FunctionFilter.hpp"
#include "graph/ZMQStreamNodes.hpp"
#include "vantor/Event.hpp"

namespace graph::detail {

bool registerFilterNodes(EventFilterNodeFactory& factory)
{
    using namespace graph::nodes;
    using camera::event::DvsEvent;
    factory.registerNodeBuilder("CameraToVantorConverter", cameraToVantorConverter);
    // Streams nothing until an endpoint is set.
    factory.registerNodeBuilder("VantorEventStreamer", defaultConstructibleFilter<ZMQStreamingNode<vantor::Event>>);
    factory.registerNodeBuilder("DvsEventCrop", defaultConstructibleFilter<EventCropNode<DvsEvent>>);
    factory.registerNodeBuilder("DvsEventDecimate", defaultConstructibleFilter<EventDecimateNode<DvsEvent>>);
    factory.registerNodeBuilder("DvsEventRescale", defaultConstructibleFilter<EventRescaleNode<DvsEvent>>);
    factory.registerNodeBuilder("Corvex1NeuronSelect",
                                defaultConstructibleFilter<Corvex1NeuronSelectNode<corvex1::Corvex1Event>>);
    factory.registerNodeBuilder("Corvex1EventToVantorConverter", corvex1EventToVantorConverter);
    factory.registerNodeBuilder("Corvex1TimestampWrapEventFilter", corvex1TimestampWrapEventFilter);
    return true;
}

} // namespace graph::detail
