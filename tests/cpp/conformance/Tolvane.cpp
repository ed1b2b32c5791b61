/*
 * Runs the conformance suite over the tolvane and FPGA module types.
 */
#include "ConformanceSuite.hpp"
#include "tolvane/TolvaneTypes.hpp"
#include "tolvane/modules/FpgaModuleTypes.hpp"

KESTRUM_CONFORMANCE(Tolvane, TOLVANE_TYPES);
KESTRUM_CONFORMANCE(FpgaModules, FPGA_MODULE_TYPES);
