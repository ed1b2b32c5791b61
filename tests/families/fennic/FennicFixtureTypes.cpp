/*
 * Instantiates, in this one translation unit, the types that FennicFixtureTypes.hpp declares.
 */
#include "FennicFixtureTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(FENNIC_FIXTURE_TYPES);
