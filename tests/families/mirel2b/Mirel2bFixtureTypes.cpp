#include "Mirel2bFixtures.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(MIREL2B_FIXTURE_TYPES);
