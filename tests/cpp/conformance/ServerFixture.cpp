/*
 * Runs the conformance suite over the server fixture's type list.
 */
#include "ConformanceSuite.hpp"
#include "FixtureTypes.hpp"

KESTRUM_CONFORMANCE(ServerFixture, SERVER_FIXTURE_TYPES);
