// mirel2's fixture types in the test build's module.
#include "Mirel2FixtureTypes.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPES(MIREL2_FIXTURE_TYPES);
KESTRUM_BIND_TYPES(MIREL2_SERVER_FIXTURE_TYPES);
