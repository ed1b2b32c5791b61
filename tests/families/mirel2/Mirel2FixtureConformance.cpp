/*
 * Instantiates the conformance suite for the local and the remote fixture type list.
 */
#include "ConformanceSuite.hpp"
#include "Mirel2FixtureTypes.hpp"

KESTRUM_CONFORMANCE(Mirel2Fixture, MIREL2_FIXTURE_TYPES);
KESTRUM_CONFORMANCE(Mirel2ServerFixture, MIREL2_SERVER_FIXTURE_TYPES);
