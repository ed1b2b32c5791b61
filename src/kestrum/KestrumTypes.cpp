/*
 * Expands KESTRUM_INSTANTIATE_TYPES over the KESTRUM_TYPES list in this one source file.
 */
#include "kestrum/KestrumTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(KESTRUM_TYPES);
