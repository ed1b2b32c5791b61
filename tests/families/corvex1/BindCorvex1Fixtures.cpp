// corvex1's fixture types in the test build's module.
#include "Corvex1FixtureTypes.hpp"
#include "kestrum/python/BindingUnit.hpp"
#include "kestrum/python/Serve.hpp"

KESTRUM_BIND_TYPES(CORVEX1_FIXTURE_TYPES);
