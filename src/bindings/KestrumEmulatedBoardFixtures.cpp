// The test build's boards on emulated hardware: reached only as proxies of a test
// server's store.
#include "EmulatedBoardFixtureTypes.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPES(EMULATED_BOARD_FIXTURE_TYPES);
