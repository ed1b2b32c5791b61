/*
 * Applies the instantiation macro to the header's ADC and DAC types.
 */
#include "tolvane/modules/FpgaModuleTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(FPGA_MODULE_TYPES);
