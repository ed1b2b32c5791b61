// The graph's nodes on the visualiser's event type, the event filter graph, and
// the visualiser's plot composer and plots.
#include "graph/GraphTypes.hpp"
#include "kestrum/python/BindingUnit.hpp"
#include "kestrum/python/Serve.hpp"

KESTRUM_BIND_TYPES(GRAPH_TYPES);
