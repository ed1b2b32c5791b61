/*
 * Names the configuration records once, as lists that other macros expand. The declarations at the
 * end and the instantiations in the matching source file both run over these lists, so the two
 * cannot drift apart when a record is added.
 */
#pragma once
// The mirel2 configuration records, as Python sees them: values and proxies of
// records held by another node. Two lists, one per binding unit: the layers, and the
// whole chip with its factory and debug settings.
#include "kestrum/node/TypeList.hpp"
#include "mirel2/Configuration.hpp"

// X is a macro the user of the list supplies; it is applied once per record, with no separator
// between the calls, so its expansion must end itself. Each line but the last needs its backslash
// as the final character, and a line comment inside the list would swallow the entries after it.
#define MIREL2_LAYER_TYPES(X)                                                                          \
    X(both, mirel2::configuration::CnnLayerConfig)                                                     \
    X(both, mirel2::configuration::CnnLayerDestination)                                                \
    X(both, mirel2::configuration::CnnLayerDimensions)                                                 \
    X(both, mirel2::configuration::DvsLayerConfig)                                                     \
    X(both, mirel2::configuration::DvsLayerDestination)                                                \
    X(both, mirel2::configuration::IOShape)                                                            \
    X(both, mirel2::configuration::ReadoutConfig)

// A record stands in one list only, because the same source file expands both and would otherwise
// instantiate it twice.
#define MIREL2_CONFIGURATION_TYPES(X)                                                                  \
    X(both, mirel2::configuration::MirelConfiguration)                                                 \
    X(both, mirel2::configuration::FactoryConfig)                                                      \
    X(both, mirel2::configuration::CnnLayerFactoryConfig)                                              \
    X(both, mirel2::configuration::DvsCoreFactoryConfig)                                               \
    X(both, mirel2::configuration::NeuronConfig)                                                       \
    X(both, mirel2::configuration::TimingControlSRAM)                                                  \
    X(both, mirel2::configuration::DebugConfig)                                                        \
    X(both, mirel2::configuration::CnnLayerDebugConfig)                                                \
    X(both, mirel2::configuration::DvsDebugConfig)                                                     \
    X(both, mirel2::configuration::IIDebugConfig)                                                      \
    X(both, mirel2::configuration::ReadoutDebugConfig)

KESTRUM_DECLARE_TYPES(MIREL2_LAYER_TYPES);
KESTRUM_DECLARE_TYPES(MIREL2_CONFIGURATION_TYPES);
