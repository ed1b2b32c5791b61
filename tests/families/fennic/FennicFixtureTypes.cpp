#include "FennicFixtureTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(FENNIC_FIXTURE_TYPES);
