#pragma once
// The FPGA ADC and DAC modules of the board link as Python sees them: their records as
// values and proxies, the modules themselves as proxies only (they live inside boards).
#include "kestrum/node/TypeList.hpp"
#include "tolvane/modules/adc/Adc.hpp"
#include "tolvane/modules/dac/Dac.hpp"

#define FPGA_MODULE_TYPES(X)                                                                           \
    X(both, tolvane::modules::adc::AdcSample)                                                          \
    X(both, tolvane::modules::dac::DacLinearChannelSpec)                                               \
    X(remote, tolvane::modules::adc::Adc)                                                              \
    X(remote, tolvane::modules::dac::Dac)

KESTRUM_DECLARE_TYPES(FPGA_MODULE_TYPES);
