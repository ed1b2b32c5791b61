#include "mirel2/Mirel2Nodes.hpp"

#include "graph/EventFilterGraph.hpp"
#include "graph/FunctionFilter.hpp"

namespace mirel2::nodes {

const bool filterNodesRegistered = graph::EventFilterNodeFactory::getInstance().registerNodeBuilder(
    "Mirel2MemberSelect", graph::nodes::defaultConstructibleFilter<MemberSelectNode>);

} // namespace mirel2::nodes
