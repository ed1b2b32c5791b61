/*
 * Keeps the configuration types in two macro lists, so that declaring and instantiating them
 * expand from the same rows. Each list takes a macro X and applies it to pairs of a kind and a
 * type; the header hands the lists to the declaring macro, and the source file hands them to the
 * instantiating one. No type stands in both lists.
 */
#pragma once
// The mirel configuration records and probe-point enumerations, as Python sees them:
// values, and proxies of records another node holds. Two lists, each bound in a unit of
// its own: the layers, and the whole chip with its factory and debug settings.
#include "kestrum/node/TypeList.hpp"
#include "mirel/Configuration.hpp"

// A new type needs one row here and no other change in these two files. Each row but the last ends
// in a backslash, and a line comment inside the list would swallow the rows after it, because
// lines are joined before comments are removed.
#define MIREL_LAYER_TYPES(X)                                                                           \
    X(both, mirel::configuration::CNNLayerConfig)                                                      \
    X(both, mirel::configuration::CNNLayerDestination)                                                 \
    X(both, mirel::configuration::CNNLayerDimensions)                                                  \
    X(both, mirel::configuration::DVSLayerConfig)                                                      \
    X(both, mirel::configuration::DVSLayerDestination)                                                 \
    X(both, mirel::configuration::IOShape)                                                             \
    X(both, mirel::configuration::ReadoutConfig)

// Rows stand in byte order of the type name, capitals before small letters: DVSProbePoint comes
// before DebugConfig.
#define MIREL_CONFIGURATION_TYPES(X)                                                                   \
    X(both, mirel::configuration::BIST)                                                                \
    X(both, mirel::configuration::CNNLayerDebugConfig)                                                 \
    X(both, mirel::configuration::CNNLayerFactorySettings)                                             \
    X(both, mirel::configuration::CNNLayerProbePoints)                                                 \
    X(both, mirel::configuration::DVSProbePoint)                                                       \
    X(both, mirel::configuration::DebugConfig)                                                         \
    X(both, mirel::configuration::FactorySettings)                                                     \
    X(both, mirel::configuration::KernelSectionProbePoint)                                             \
    X(both, mirel::configuration::LeakProbePoint)                                                      \
    X(both, mirel::configuration::MirelConfiguration)                                                  \
    X(both, mirel::configuration::NeuronProbePoint)                                                    \
    X(both, mirel::configuration::NeuronSetup)                                                         \
    X(both, mirel::configuration::ProbePointRouter0)                                                   \
    X(both, mirel::configuration::ProbePointRouter1)                                                   \
    X(both, mirel::configuration::ProbePointRouter2)                                                   \
    X(both, mirel::configuration::ProbePointRouter3)                                                   \
    X(both, mirel::configuration::ReadoutProbePoint)                                                   \
    X(both, mirel::configuration::TimingControlSRAM)

// A further list needs a line here and its counterpart in the source file.
KESTRUM_DECLARE_TYPES(MIREL_LAYER_TYPES);
KESTRUM_DECLARE_TYPES(MIREL_CONFIGURATION_TYPES);
