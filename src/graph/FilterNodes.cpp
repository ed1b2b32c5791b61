// The graph's own named nodes. Families file theirs from their own directories.
#include "graph/EventFilterGraph.hpp"
#include "graph/FunctionFilter.hpp"
#include "graph/ZMQStreamNodes.hpp"
#include "vantor/Event.hpp"

namespace graph::detail {

bool registerFilterNodes(EventFilterNodeFactory& factory)
{
    // Streams nothing until an endpoint is set.
    factory.registerNodeBuilder("VantorEventStreamer",
                                nodes::defaultConstructibleFilter<nodes::ZMQStreamingNode<vantor::Event>>);
    return true;
}

} // namespace graph::detail
