/*
 * Holds the object whose initialisation registers the design's filter nodes for fennic's tag.
 */
#include "fennic/FennicNodes.hpp"

#include "chip/mireldesign/Nodes.hpp"

namespace fennic::nodes {

const graph::FilterNodeRegistration filterNodes = chip::mireldesign::registerNodes<Tag>("Fennic");

} // namespace fennic::nodes
