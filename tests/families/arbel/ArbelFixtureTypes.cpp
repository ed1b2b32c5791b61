/*
 * Instantiates the type support that the fixture header declares for its list.
 */
#include "ArbelFixtures.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(ARBEL_FIXTURE_TYPES);
