// The test build's board type: reached only as a proxy of a device server's store.
#include "TestBoard.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_REMOTE_TYPE(fixtures::TestBoard);
