#pragma once
// The graph's own types that Python sees: the node base, the visualiser's event (what
// a program that receives a stream keeps its events in) and the nodes on it, the
// filter graph (which a device server's program serves to its clients), and the
// visualiser's plot composer and plots, reached only in the visualiser's process.
#include "graph/BufferSinkNode.hpp"
#include "graph/EventCounterSink.hpp"
#include "graph/EventFilterGraph.hpp"
#include "graph/PlotComposerNode.hpp"
#include "graph/SplittingNodeReflection.hpp"
#include "graph/VantorEventReflection.hpp"
#include "graph/ZMQStreamNodes.hpp"
#include "iris/NodeInterface.hpp"
#include "kestrum/node/TypeList.hpp"
#include "vantor/Event.hpp"

#define GRAPH_TYPES(X)                                                                                 \
    X(local, iris::NodeInterface)                                                                      \
    X(both, graph::nodes::ZMQStreamingNode<vantor::Event>)                                             \
    X(both, graph::nodes::ZMQReceivingNode<vantor::Event>)                                             \
    X(both, graph::nodes::EventCounterSink<vantor::Event>)                                             \
    X(both, graph::nodes::SplittingNode<vantor::Event>)                                                \
    X(local, vantor::Event)                                                                            \
    X(local, graph::nodes::BufferSinkNode<vantor::Event>)                                              \
    X(served, graph::EventFilterGraph)                                                                 \
    X(remote, graph::nodes::PlotComposerNode)                                                          \
    X(remote, vantor::imgui::ActivityPlot)

KESTRUM_DECLARE_TYPES(GRAPH_TYPES);
