/*
 * Expands the conformance suite's macro over the list of corvex1 fixture types.
 */
#include "ConformanceSuite.hpp"
#include "Corvex1FixtureTypes.hpp"

KESTRUM_CONFORMANCE(Corvex1Fixture, CORVEX1_FIXTURE_TYPES);
