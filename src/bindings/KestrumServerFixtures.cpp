// The test server's objects, so that its store can be mirrored.
#include "FixtureTypes.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPES(SERVER_FIXTURE_TYPES);
