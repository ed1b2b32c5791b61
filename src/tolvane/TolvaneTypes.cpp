/*
 * Instantiates the types that the TOLVANE_TYPES list in the header declares.
 */
#include "tolvane/TolvaneTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(TOLVANE_TYPES);
