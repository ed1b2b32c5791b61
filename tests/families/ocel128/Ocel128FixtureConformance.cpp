/*
 * Hands the OCEL128_FIXTURE_TYPES list to the conformance suite's macro under the name
 * Ocel128Fixture.
 */
#include "ConformanceSuite.hpp"
#include "Ocel128Fixtures.hpp"

KESTRUM_CONFORMANCE(Ocel128Fixture, OCEL128_FIXTURE_TYPES);
