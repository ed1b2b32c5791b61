/*
 * One list of the configuration records serves two macros, the declaration at the end of this
 * header and the instantiation in the matching source, so the two cover the same types.
 */
#pragma once
// The ocel128 configuration records, as Python sees them: values, and proxies of records
// that another node holds.
#include "kestrum/node/TypeList.hpp"
#include "ocel128/Configuration.hpp"

// Each row hands X a tag and a type; the tag "both" asks for the value and the proxy. A record
// added here reaches declaration and instantiation together.
#define OCEL128_CONFIGURATION_TYPES(X)                                                                 \
    X(both, ocel128::configuration::DebugConfig)                                                       \
    X(both, ocel128::configuration::DvsCoreFactoryConfig)                                              \
    X(both, ocel128::configuration::DvsDebugConfig)                                                    \
    X(both, ocel128::configuration::DvsFilterConfig)                                                   \
    X(both, ocel128::configuration::DvsFilterFactoryConfig)                                            \
    X(both, ocel128::configuration::DvsLayerConfig)                                                    \
    X(both, ocel128::configuration::FactoryConfig)                                                     \
    X(both, ocel128::configuration::FilterDebugConfig)                                                 \
    X(both, ocel128::configuration::Ocel128Configuration)

KESTRUM_DECLARE_TYPES(OCEL128_CONFIGURATION_TYPES);
