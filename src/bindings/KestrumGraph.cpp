// The event filter graph, built from node names and run from Python.
#include "bindings/NodeInvokers.hpp"
#include "graph/EventFilterGraph.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_LOCAL_TYPE(graph::EventFilterGraph);
