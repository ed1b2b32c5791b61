/*
 * Instantiates the MIREL2B_FIXTURE_TYPES list, which Mirel2bFixtures.hpp declares with
 * KESTRUM_DECLARE_TYPES.
 */
#include "Mirel2bFixtures.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(MIREL2B_FIXTURE_TYPES);
