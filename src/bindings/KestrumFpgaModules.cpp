// The FPGA ADC and DAC modules of the board link and their records.
#include "kestrum/python/BindingUnit.hpp"
#include "tolvane/modules/FpgaModuleTypes.hpp"

KESTRUM_BIND_TYPES(FPGA_MODULE_TYPES);
