/*
 * Instantiates templates for the types listed in KestrumTypes.hpp.
 */
#include "kestrum/node/KestrumTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

// Uses the header's own list, so both stay in step.
KESTRUM_INSTANTIATE_TYPES(KESTRUM_TYPES);
