// The graph nodes on the visualiser's event type, and the visualiser's plot
// composer and plots, which live only in the visualiser's process.
#include "graph/EventCounterSink.hpp"
#include "graph/PlotComposerNode.hpp"
#include "graph/SplittingNodeReflection.hpp"
#include "graph/ZMQStreamNodes.hpp"
#include "kestrum/python/BindingUnit.hpp"
#include "vantor/Event.hpp"

KESTRUM_BIND_TYPE(graph::nodes::ZMQStreamingNode<vantor::Event>);
KESTRUM_BIND_TYPE(graph::nodes::ZMQReceivingNode<vantor::Event>);
KESTRUM_BIND_TYPE(graph::nodes::EventCounterSink<vantor::Event>);
KESTRUM_BIND_TYPE(graph::nodes::SplittingNode<vantor::Event>);

KESTRUM_BIND_REMOTE_TYPE(graph::nodes::PlotComposerNode);
KESTRUM_BIND_REMOTE_TYPE(vantor::imgui::ActivityPlot);
