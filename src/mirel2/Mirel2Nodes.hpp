#pragma once
// The event-graph nodes on the mirel2 event variants: the model's source (chip output)
// and sink (chip input), and the buffer, counters, type filter and member select that
// programs wire to them. Including this header also links in the family's named filter
// nodes ("Mirel2MemberSelect", "Mirel2DvsToVantorConverter", "cameraToMirel2Input"),
// which the event filter graph builds by name.
#include "chip/Nodes.hpp"
#include "graph/EventFilterGraph.hpp"
#include "mirel2/Mirel2Family.hpp"

namespace mirel2::nodes {

using Nodes = chip::Nodes<Family>;
using SourceNode = Nodes::Source;
using SinkNode = Nodes::Sink;
using BufferSinkNode = Nodes::Buffer;
using OutputCounter = Nodes::OutputCounter;
using InputCounter = Nodes::InputCounter;
using TypeFilterNode = Nodes::TypeFilter;
using MemberSelectNode = Nodes::MemberSelect;

GRAPH_LINK_FILTER_NODES(filterNodes);

} // namespace mirel2::nodes
