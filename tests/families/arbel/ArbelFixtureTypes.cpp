#include "ArbelFixtures.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(ARBEL_FIXTURE_TYPES);
