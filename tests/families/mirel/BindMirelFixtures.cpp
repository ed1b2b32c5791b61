// mirel's fixture types in the test build's module.
#include "MirelFixtureTypes.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPES(MIREL_FIXTURE_TYPES);
KESTRUM_BIND_TYPES(MIREL_SERVER_FIXTURE_TYPES);
