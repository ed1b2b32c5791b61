#include "Corvex1FixtureTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(CORVEX1_FIXTURE_TYPES);
