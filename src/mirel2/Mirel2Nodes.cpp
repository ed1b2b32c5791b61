#include "mirel2/Mirel2Nodes.hpp"

#include "graph/EventConverters.hpp"
#include "graph/EventFilterGraph.hpp"
#include "graph/FunctionFilter.hpp"

namespace mirel2::nodes {

namespace {

bool registerMirel2Nodes()
{
    auto& factory = graph::EventFilterNodeFactory::getInstance();
    factory.registerNodeBuilder("Mirel2MemberSelect", graph::nodes::defaultConstructibleFilter<MemberSelectNode>);
    // Spikes (source 0) and DVS events (source 1) for the visualiser; the rest is dropped.
    factory.registerNodeBuilder("Mirel2DvsToVantorConverter",
                                graph::nodes::mirel2OutputEventToDvsVantorConverter<event::OutputEvent>);
    // A camera's events into the chip's DVS input.
    factory.registerNodeBuilder("cameraToMirel2Input", graph::nodes::cameraToMirel2InputConverter<event::InputEvent>);
    return true;
}

} // namespace

const bool filterNodesRegistered = registerMirel2Nodes();

} // namespace mirel2::nodes
