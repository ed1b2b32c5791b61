#include "tolvane/modules/FpgaModuleTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(FPGA_MODULE_TYPES);
