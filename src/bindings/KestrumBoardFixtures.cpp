// The test build's boards: reached only as proxies of a device server's or a test
// server's store.
#include "BoardFixtureTypes.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPES(BOARD_FIXTURE_TYPES);
