// The arbel fixtures in the test build's module: the test server's echo object, so that
// its store can be mirrored.
#include "ArbelFixtures.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPES(ARBEL_FIXTURE_TYPES);
