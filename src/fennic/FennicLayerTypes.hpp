#pragma once
// The fennic layer records as Python sees them: values, and proxies of records another
// node holds. A list of its own, bound in a unit of its own beside the rest of the
// configuration (FennicConfigurationTypes.hpp), to keep each binding unit small.
#include "fennic/Configuration.hpp"
#include "kestrum/node/TypeList.hpp"

#define FENNIC_LAYER_TYPES(X)                                                                          \
    X(both, fennic::configuration::CNNLayerConfig)                                                     \
    X(both, fennic::configuration::CNNLayerDestination)                                                \
    X(both, fennic::configuration::CNNLayerDimensions)                                                 \
    X(both, fennic::configuration::DVSLayerConfig)                                                     \
    X(both, fennic::configuration::DVSLayerDestination)                                                \
    X(both, fennic::configuration::IOShape)                                                            \
    X(both, fennic::configuration::ReadoutConfig)

KESTRUM_DECLARE_TYPES(FENNIC_LAYER_TYPES);
