/*
 * Hands the MIREL2B_FIXTURE_TYPES list to the conformance macro under the name Mirel2bFixture.
 */
#include "ConformanceSuite.hpp"
#include "Mirel2bFixtures.hpp"

KESTRUM_CONFORMANCE(Mirel2bFixture, MIREL2B_FIXTURE_TYPES);
