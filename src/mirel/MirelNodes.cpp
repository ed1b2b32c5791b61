/*
 * Registers the design's filter nodes for mirel, with "Mirel" as their name argument.
 */
#include "mirel/MirelNodes.hpp"

#include "chip/mireldesign/Nodes.hpp"

namespace mirel::nodes {

const graph::FilterNodeRegistration filterNodes = chip::mireldesign::registerNodes<Tag>("Mirel");

} // namespace mirel::nodes
