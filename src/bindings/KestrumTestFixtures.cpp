// Fixture records of the test build. Types are filed before the functions here,
// yet the functions are bound first.
#include "FixtureTypes.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPES(FIXTURE_TYPES);
KESTRUM_BIND_TYPES(ROW_FIXTURE_TYPES);
KESTRUM_BIND_FREE_FUNCTION(fixture::rescale, &fixture::rescale);
KESTRUM_BIND_FREE_FUNCTION(fixture::channelName, &fixture::channelName);
KESTRUM_BIND_FREE_FUNCTION(fixture::openedDevice, &fixture::openedDevice);
KESTRUM_BIND_FREE_FUNCTION(fixture::boxedChip, &fixture::boxedChip);
KESTRUM_BIND_FREE_FUNCTION(fixture::applyNode, &fixture::applyNode);
