#pragma once
// The arbel configuration records, as Python sees them: values, and proxies of records
// that another node holds. The operation mode's enumeration comes with the configuration.
#include "arbel/Configuration.hpp"
#include "kestrum/node/TypeList.hpp"

#define ARBEL_CONFIGURATION_TYPES(X)                                                                   \
    X(both, arbel::configuration::InputConfig)                                                         \
    X(both, arbel::configuration::ReservoirNeuron)                                                     \
    X(both, arbel::configuration::ReservoirConfig)                                                     \
    X(both, arbel::configuration::OutputNeuron)                                                        \
    X(both, arbel::configuration::ReadoutConfig)                                                       \
    X(both, arbel::configuration::NeuronRange)                                                         \
    X(both, arbel::configuration::DebugConfig)                                                         \
    X(both, arbel::configuration::ArbelConfiguration)                                                  \
    X(needed, arbel::OperationMode)

KESTRUM_DECLARE_TYPES(ARBEL_CONFIGURATION_TYPES);
