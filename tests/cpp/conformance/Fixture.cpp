#include "BoardFixtureTypes.hpp"
#include "ConformanceSuite.hpp"
#include "FixtureTypes.hpp"

KESTRUM_CONFORMANCE(Fixture, FIXTURE_TYPES);
KESTRUM_CONFORMANCE(RowFixture, ROW_FIXTURE_TYPES);
KESTRUM_CONFORMANCE(ServerFixture, SERVER_FIXTURE_TYPES);
KESTRUM_CONFORMANCE(BoardFixture, BOARD_FIXTURE_TYPES);
