/*
 * Expands the instantiation macro over the type list that Ocel128Fixtures.hpp defines.
 */
#include "Ocel128Fixtures.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(OCEL128_FIXTURE_TYPES);
