#pragma once
// The event-graph nodes on the mirel event variants (chip/Nodes.hpp): the model's source
// (chip output) and sink (chip input), and the buffer, counters, type filter and member
// select that programs wire to them. Including this header also links in the family's
// named filter nodes (MirelNodes.cpp), which the event filter graph builds by name.
#include "chip/Nodes.hpp"
#include "graph/EventFilterGraph.hpp"
#include "mirel/MirelFamily.hpp"

namespace mirel::nodes {

using Nodes = chip::Nodes<Family>;

GRAPH_LINK_FILTER_NODES(filterNodes);

} // namespace mirel::nodes
