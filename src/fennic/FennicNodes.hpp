#pragma once
// The event-graph nodes on the fennic event variants: the model's source (chip output)
// and sink (chip input), and the buffer, counters, type filter and member select that
// programs wire to them. Including this header also links in the family's named filter
// nodes ("FennicMemberSelect", "FennicForward", "FennicDvsToVantorConverter",
// "cameraToFennicInput", "Davis346Center128ToFennicInput",
// "FennicEventTypeFilter_OutputEvents"), which the event filter graph builds by name.
#include <cstdint>

#include "chip/Nodes.hpp"
#include "fennic/FennicFamily.hpp"
#include "graph/EventFilterGraph.hpp"

namespace fennic::nodes {

using Nodes = chip::Nodes<Family>;
using SourceNode = Nodes::Source;
using SinkNode = Nodes::Sink;
using BufferSinkNode = Nodes::Buffer;
using OutputCounter = Nodes::OutputCounter;
using InputCounter = Nodes::InputCounter;
using TypeFilterNode = Nodes::TypeFilter;
using MemberSelectNode = Nodes::MemberSelect;

// Camera events that "cameraToFennicInput" dropped because they lie outside the sensor.
std::uint64_t cameraEventsOutOfRange();

GRAPH_LINK_FILTER_NODES(filterNodes);

} // namespace fennic::nodes
