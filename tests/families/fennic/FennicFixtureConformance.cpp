/*
 * Applies the shared conformance suite to the types listed in FENNIC_FIXTURE_TYPES.
 */
#include "ConformanceSuite.hpp"
#include "FennicFixtureTypes.hpp"

KESTRUM_CONFORMANCE(FennicFixture, FENNIC_FIXTURE_TYPES);
