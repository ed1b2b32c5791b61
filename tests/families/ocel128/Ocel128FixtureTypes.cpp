#include "Ocel128Fixtures.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(OCEL128_FIXTURE_TYPES);
