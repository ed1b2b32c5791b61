#pragma once
// The event-graph nodes on the ocel128 event variants: the model's source (sensor
// output) and sink (sensor input), and the buffer, counters, type filter and member
// select that programs wire to them. Including this header also links in the family's
// named filter node "Ocel128DvsToVantorConverter", which the event filter graph builds
// by name.
#include "chip/Nodes.hpp"
#include "graph/EventFilterGraph.hpp"
#include "ocel128/Ocel128Family.hpp"

namespace ocel128::nodes {

using Nodes = chip::Nodes<Family>;
using SourceNode = Nodes::Source;
using SinkNode = Nodes::Sink;
using BufferSinkNode = Nodes::Buffer;
using OutputCounter = Nodes::OutputCounter;
using InputCounter = Nodes::InputCounter;
using TypeFilterNode = Nodes::TypeFilter;
using MemberSelectNode = Nodes::MemberSelect;

GRAPH_LINK_FILTER_NODES(filterNodes);

} // namespace ocel128::nodes
