#include "ConformanceSuite.hpp"
#include "EmulatedBoardFixtureTypes.hpp"
#include "emulation/EmulationTypes.hpp"
#include "mirel2/emulation/Mirel2EmulationTypes.hpp"

KESTRUM_CONFORMANCE(Emulation, EMULATION_TYPES);
KESTRUM_CONFORMANCE(Mirel2Emulation, MIREL2_EMULATION_TYPES);
KESTRUM_CONFORMANCE(EmulatedBoardFixture, EMULATED_BOARD_FIXTURE_TYPES);
