#pragma once
// The corvex2 configuration records and enumerations, as Python sees them: values, and
// proxies of records another node holds. Two lists, one per binding unit: the
// enumerations with the small records, and the core, chip and configuration.
#include "corvex2/Corvex2Chip.hpp"
#include "kestrum/TypeList.hpp"

// Wherever records are cast to Python, the filter crosses as its own class.
#ifdef KESTRUM_BINDS_PYTHON
#include "corvex2/PyDvsFilter.hpp"
#endif

#define CORVEX2_RECORD_TYPES(X)                                                                        \
    X(both, corvex2::BusId)                                                                            \
    X(both, corvex2::Dendrite)                                                                         \
    X(both, corvex2::DvsMode)                                                                          \
    X(both, corvex2::Corvex2ModuleConfigGroup)                                                         \
    X(both, corvex2::Corvex2ModuleConfigName)                                                          \
    X(both, corvex2::ParamGen)                                                                         \
    X(both, corvex2::ResetType)                                                                        \
    X(both, corvex2::Corvex2Destination)                                                               \
    X(both, corvex2::Corvex2Synapse)                                                                   \
    X(both, corvex2::Corvex2Neuron)                                                                    \
    X(both, corvex2::Corvex2Parameter)                                                                 \
    X(both, corvex2::Corvex2Core::CoreSadcEnables)                                                     \
    X(both, corvex2::Corvex2Chip::ConfigSadcEnables)                                                   \
    X(both, corvex2::Corvex2DvsInterface)                                                              \
    X(both, corvex2::Corvex2Bioamps)

#define CORVEX2_CHIP_TYPES(X)                                                                          \
    X(both, corvex2::Corvex2Core)                                                                      \
    X(both, corvex2::Corvex2Chip)                                                                      \
    X(both, corvex2::Corvex2Configuration)

KESTRUM_DECLARE_TYPES(CORVEX2_RECORD_TYPES);
KESTRUM_DECLARE_TYPES(CORVEX2_CHIP_TYPES);
