/*
 * Expands the conformance suite over GRAPH_TYPES, one test set per entry.
 */
#include "ConformanceSuite.hpp"
#include "graph/GraphTypes.hpp"

KESTRUM_CONFORMANCE(Graph, GRAPH_TYPES);
