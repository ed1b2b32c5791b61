// The graph's nodes on the visualiser's event type, the event filter graph, and
// the visualiser's plot composer and plots.
#include "graph/GraphTypes.hpp"
#include "kestrum/python/BindingUnit.hpp"
#include "kestrum/python/Serve.hpp"

KESTRUM_BIND_TYPES(GRAPH_TYPES);

KESTRUM_SUBMODULE_DOC("graph",
                      "Event graphs: an EventFilterGraph holds named filter nodes (add_filter_node), wired with "
                      "connect and add_destination, and runs them on a thread of its own.");
KESTRUM_SUBMODULE_DOC("graph::nodes",
                      "The graph nodes that a program makes itself: crop, decimate and rescale nodes of a camera's "
                      "events, type filters and member selectors of each family's events.");
KESTRUM_SUBMODULE_DOC("iris",
                      "NodeInterface, the base class of every graph node.");
KESTRUM_SUBMODULE_DOC("vantor",
                      "Event, the visualiser's event record, as streams to the visualiser carry it.");
