// The mirel2b fixtures in the test build's module: the echo server's object, so that its
// store can be mirrored, and the event sources.
#include "Mirel2bFixtures.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPES(MIREL2B_FIXTURE_TYPES);
