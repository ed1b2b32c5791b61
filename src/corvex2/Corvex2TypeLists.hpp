/*
 * Names each bindable corvex2 type once, so that code which must treat them all alike can expand a
 * list instead of repeating it. Each list is a macro that takes another macro, X, and applies it
 * to a marker and a fully qualified type. Nothing is generated here; the expansion happens where a
 * list is handed to a macro.
 */
#pragma once
// The corvex2 configuration records and enumerations that Python sees, as two lists:
// the enumerations with the small records, and the core, chip and configuration.
// Corvex2ConfigurationTypes.hpp declares them for the units that bind them.
#include "corvex2/Corvex2Chip.hpp"
#include "kestrum/node/TypeList.hpp"

// A new type joins by one more X line, and each line but the last needs its trailing backslash.
// Corvex2DvsFilter is absent because PyDvsFilter.cpp registers its class through a hook of its
// own.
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

// Kept apart from the records above, so a unit can expand either list without the other.
#define CORVEX2_CHIP_TYPES(X)                                                                          \
    X(both, corvex2::Corvex2Core)                                                                      \
    X(both, corvex2::Corvex2Chip)                                                                      \
    X(both, corvex2::Corvex2Configuration)
