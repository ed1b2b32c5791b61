#pragma once
// The event-graph nodes on the mirel2 event variants: the model's source (chip output)
// and sink (chip input), and the buffer, counters, type filter and member select that
// programs wire to them. Including this header also links in the family's named filter
// nodes ("Mirel2MemberSelect", "Mirel2DvsToVantorConverter", "cameraToMirel2Input"),
// which the event filter graph builds by name.
#include "graph/BufferSinkNode.hpp"
#include "graph/EventCounterSink.hpp"
#include "graph/EventFilterGraph.hpp"
#include "graph/EventTypeFilterNode.hpp"
#include "graph/MemberSelectNode.hpp"
#include "graph/SinkNode.hpp"
#include "graph/SourceNode.hpp"
#include "mirel2/Event.hpp"

namespace mirel2::nodes {

using SourceNode = graph::nodes::BasicSourceNode<event::OutputEvent>;
using SinkNode = graph::nodes::BasicSinkNode<event::InputEvent>;
using BufferSinkNode = graph::nodes::BufferSinkNode<event::OutputEvent>;
using OutputCounter = graph::nodes::EventCounterSink<event::OutputEvent>;
using InputCounter = graph::nodes::EventCounterSink<event::InputEvent>;
using TypeFilterNode = graph::nodes::EventTypeFilterNode<event::OutputEvent>;
using MemberSelectNode = graph::nodes::MemberSelectNode<event::OutputEvent>;

GRAPH_LINK_FILTER_NODES(filterNodes);

} // namespace mirel2::nodes
