/*
 * Keeps one list of fennic configuration types and hands it to the macro that declares them; the
 * source file hands the same list to the macro that instantiates them. Because both sides expand
 * one list, a type added or removed here changes in both places at once.
 */
#pragma once
// The fennic whole-chip configuration with its factory and debug settings and the probe
// points, as Python sees them; the layers are the other list (FennicLayerTypes.hpp).
#include "fennic/Configuration.hpp"
#include "kestrum/node/TypeList.hpp"

// X is the name of a macro that the list calls once per entry, with the word both and the
// qualified type as its two arguments. A new entry needs the trailing backslash on each line but
// the last, or the list ends early. A type whose name holds a comma outside parentheses would be
// split into additional arguments, so give it an alias first.
#define FENNIC_CONFIGURATION_TYPES(X)                                                                  \
    X(both, fennic::configuration::BIST)                                                               \
    X(both, fennic::configuration::CNNLayerDebugConfig)                                                \
    X(both, fennic::configuration::CNNLayerFactorySettings)                                            \
    X(both, fennic::configuration::CNNLayerProbePoints)                                                \
    X(both, fennic::configuration::DVSProbePoint)                                                      \
    X(both, fennic::configuration::DebugConfig)                                                        \
    X(both, fennic::configuration::FactorySettings)                                                    \
    X(both, fennic::configuration::FennicConfiguration)                                                \
    X(both, fennic::configuration::KernelSectionProbePoint)                                            \
    X(both, fennic::configuration::LeakProbePoint)                                                     \
    X(both, fennic::configuration::NeuronProbePoint)                                                   \
    X(both, fennic::configuration::NeuronSetup)                                                        \
    X(both, fennic::configuration::ProbePointRouter0)                                                  \
    X(both, fennic::configuration::ProbePointRouter1)                                                  \
    X(both, fennic::configuration::ProbePointRouter2)                                                  \
    X(both, fennic::configuration::ProbePointRouter3)                                                  \
    X(both, fennic::configuration::ReadoutProbePoint)                                                  \
    X(both, fennic::configuration::TimingControlSRAM)

// Must follow the list and the configuration header, since the expansion names each of these
// types.
KESTRUM_DECLARE_TYPES(FENNIC_CONFIGURATION_TYPES);
