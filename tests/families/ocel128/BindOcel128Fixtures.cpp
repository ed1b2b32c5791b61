// The ocel128 fixtures in the test build's module: the test server's echo object, so
// that its store can be mirrored.
#include "Ocel128Fixtures.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPES(OCEL128_FIXTURE_TYPES);
