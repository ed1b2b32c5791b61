#pragma once
// The corvex1 configuration, bias and stimulus records, as Python sees them. The FPGA
// module kind gets its class when a proxy returns one, under no key of its own.
#include "corvex1/Corvex1Configuration.hpp"
#include "corvex1/FpgaSpikeEvent.hpp"
#include "kestrum/node/TypeList.hpp"

#define CORVEX1_RECORD_TYPES(X)                                                                        \
    X(both, corvex1::Corvex1SynType)                                                                   \
    X(both, corvex1::Corvex1Synapse)                                                                   \
    X(both, corvex1::Corvex1Destination)                                                               \
    X(both, corvex1::Corvex1Neuron)                                                                    \
    X(both, corvex1::Corvex1Parameter)                                                                 \
    X(both, corvex1::Corvex1ParameterGroup)                                                            \
    X(both, corvex1::Corvex1Core)                                                                      \
    X(both, corvex1::Corvex1Chip)                                                                      \
    X(both, corvex1::Corvex1Configuration)                                                             \
    X(both, corvex1::FpgaSpikeEvent)                                                                   \
    X(needed, corvex1::FpgaModuleType)

KESTRUM_DECLARE_TYPES(CORVEX1_RECORD_TYPES);
