/*
 * Runs the shared conformance suite over the types in the arbel fixture list.
 */
#include "ArbelFixtures.hpp"
#include "ConformanceSuite.hpp"

KESTRUM_CONFORMANCE(ArbelFixture, ARBEL_FIXTURE_TYPES);
