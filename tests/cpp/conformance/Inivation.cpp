/*
 * Checks each INIVATION_TYPES entry with the suite's codec and binding tests.
 */
#include "ConformanceSuite.hpp"
#include "boards/inivation/InivationTypes.hpp"

KESTRUM_CONFORMANCE(Inivation, INIVATION_TYPES);
