#include "ConformanceSuite.hpp"
#include "FixtureTypes.hpp"

KESTRUM_CONFORMANCE(Fixture, FIXTURE_TYPES);
