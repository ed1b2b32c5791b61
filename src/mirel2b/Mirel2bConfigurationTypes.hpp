/*
 * Names each configuration record once, in two X-macro lists whose entries pair a binding kind
 * with a record type. The declaring macro takes both lists here and the source file hands the same
 * two to the instantiating macro, so a record added to a list reaches both steps. The whole-chip
 * record sits in the second list but nests records from the first.
 */
#pragma once
// The mirel2b configuration records, as Python sees them: values and proxies of records
// held by another node. Two lists in one binding unit: the layers with the DVS parts,
// and the whole chip with its factory and debug settings.
#include "kestrum/node/TypeList.hpp"
#include "mirel2b/Configuration.hpp"

// Each line but the last needs its closing backslash, and a line comment inside the list would
// swallow the entries after it. Names such as CnnLayerConfig are aliases of shared templates fixed
// to mirel2b's Tag.
#define MIREL2B_LAYER_TYPES(X)                                                                         \
    X(both, mirel2b::configuration::CnnLayerConfig)                                                    \
    X(both, mirel2b::configuration::CnnLayerDestination)                                               \
    X(both, mirel2b::configuration::CnnLayerDimensions)                                                \
    X(both, mirel2b::configuration::DvsFilterConfig)                                                   \
    X(both, mirel2b::configuration::DvsLayerConfig)                                                    \
    X(both, mirel2b::configuration::DvsLayerDestination)                                               \
    X(both, mirel2b::configuration::IOShape)                                                           \
    X(both, mirel2b::configuration::ReadoutConfig)

// DvsFilterFactoryConfig and DvsFilterDebugConfig are listed although the member tables of
// FactoryConfig and DebugConfig leave their dvs_filter out, so neither is reached through its
// parent's table.
#define MIREL2B_CONFIGURATION_TYPES(X)                                                                 \
    X(both, mirel2b::configuration::CnnLayerDebugConfig)                                               \
    X(both, mirel2b::configuration::CnnLayerFactoryConfig)                                             \
    X(both, mirel2b::configuration::DebugConfig)                                                       \
    X(both, mirel2b::configuration::DvsCoreFactoryConfig)                                              \
    X(both, mirel2b::configuration::DvsDebugConfig)                                                    \
    X(both, mirel2b::configuration::DvsFilterDebugConfig)                                              \
    X(both, mirel2b::configuration::DvsFilterFactoryConfig)                                            \
    X(both, mirel2b::configuration::FactoryConfig)                                                     \
    X(both, mirel2b::configuration::IIDebugConfig)                                                     \
    X(both, mirel2b::configuration::MirelConfiguration)                                                \
    X(both, mirel2b::configuration::NeuronConfig)                                                      \
    X(both, mirel2b::configuration::ReadoutDebugConfig)                                                \
    X(both, mirel2b::configuration::TimingControlSRAM)

KESTRUM_DECLARE_TYPES(MIREL2B_LAYER_TYPES);
KESTRUM_DECLARE_TYPES(MIREL2B_CONFIGURATION_TYPES);
