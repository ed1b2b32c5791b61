/*
 * Runs the conformance suite over two lists, under a separate prefix each.
 */
#include "ConformanceSuite.hpp"
#include "EmulatedBoardFixtureTypes.hpp"
#include "emulation/EmulationTypes.hpp"

KESTRUM_CONFORMANCE(Emulation, EMULATION_TYPES);
KESTRUM_CONFORMANCE(EmulatedBoardFixture, EMULATED_BOARD_FIXTURE_TYPES);
