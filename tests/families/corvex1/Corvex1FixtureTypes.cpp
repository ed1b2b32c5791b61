/*
 * Instantiates, in one translation unit, the fixture types their header declares.
 */
#include "Corvex1FixtureTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(CORVEX1_FIXTURE_TYPES);
