// The event filter graph, built from node names and run from Python; the
// visualiser's plot composer and plots, reached only in the visualiser's process.
#include "bindings/NodeInvokers.hpp"
#include "graph/EventFilterGraph.hpp"
#include "graph/PlotComposerNode.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_LOCAL_TYPE(graph::EventFilterGraph);
KESTRUM_BIND_REMOTE_TYPE(graph::nodes::PlotComposerNode);
KESTRUM_BIND_REMOTE_TYPE(vantor::imgui::ActivityPlot);
