// fennic's fixture types in the test build's module.
#include "FennicFixtureTypes.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPES(FENNIC_FIXTURE_TYPES);
