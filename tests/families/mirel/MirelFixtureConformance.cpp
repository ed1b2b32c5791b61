#include "ConformanceSuite.hpp"
#include "MirelFixtureTypes.hpp"

KESTRUM_CONFORMANCE(MirelFixture, MIREL_FIXTURE_TYPES);
KESTRUM_CONFORMANCE(MirelServerFixture, MIREL_SERVER_FIXTURE_TYPES);
