/*
 * Puts the event types into one X-macro, so that the declaration below and the instantiation in
 * FennicEventTypes.cpp expand the same rows. Each row hands two arguments to the macro given as X:
 * a mode and a C++ type, for example needed and fennic::event::Spike. The three variants come
 * first with mode both, and the records follow with mode needed. Binding units include this header
 * for the declarations, while the codecs are compiled where the list is instantiated.
 * FennicNodeTypes.hpp includes it because its nodes carry InputEvent and OutputEvent.
 */
#pragma once
// The fennic event and measurement variants and the records they hold, as Python sees
// them.
#include "fennic/Event.hpp"
#include "kestrum/node/TypeList.hpp"

// The variants are values and proxies. Their records, in variant order (Spike once), have
// no binder key of their own: the variant's local binder makes their classes.
#define FENNIC_EVENT_TYPES(X)                                                                          \
    X(both, fennic::event::InputEvent)                                                                 \
    X(both, fennic::event::OutputEvent)                                                                \
    X(both, fennic::event::Measurement)                                                                \
    X(needed, fennic::event::Spike)                                                                    \
    X(needed, fennic::event::RouterEvent)                                                              \
    X(needed, fennic::event::KillSensorPixel)                                                          \
    X(needed, fennic::event::ResetSensorPixel)                                                         \
    X(needed, fennic::event::WriteNeuronValue)                                                         \
    X(needed, fennic::event::ReadNeuronValue)                                                          \
    X(needed, fennic::event::WriteWeightValue)                                                         \
    X(needed, fennic::event::ReadWeightValue)                                                          \
    X(needed, fennic::event::WriteBiasValue)                                                           \
    X(needed, fennic::event::ReadBiasValue)                                                            \
    X(needed, fennic::event::WriteRegisterValue)                                                       \
    X(needed, fennic::event::ReadRegisterValue)                                                        \
    X(needed, fennic::event::WriteMemoryValue)                                                         \
    X(needed, fennic::event::ReadMemoryValue)                                                          \
    X(needed, fennic::event::ReadProbe)                                                                \
    X(needed, fennic::event::DvsEvent)                                                                 \
    X(needed, fennic::event::InputInterfaceEvent)                                                      \
    X(needed, fennic::event::NeuronValue)                                                              \
    X(needed, fennic::event::BiasValue)                                                                \
    X(needed, fennic::event::WeightValue)                                                              \
    X(needed, fennic::event::RegisterValue)                                                            \
    X(needed, fennic::event::MemoryValue)                                                              \
    X(needed, fennic::event::BistValue)                                                                \
    X(needed, fennic::event::ProbeValue)                                                               \
    X(needed, fennic::event::ReadoutValue)                                                             \
    X(needed, fennic::event::VoltageMeasurement)                                                       \
    X(needed, fennic::event::CurrentMeasurement)                                                       \
    X(needed, fennic::event::PowerMeasurement)

// Takes the list by the macro's name, so a new record needs one more row above and no edit here or
// in the .cpp. Each row but the last needs its trailing backslash, because the first line without
// one ends the macro. The rows spell out the full namespace since the list is expanded here at
// global scope, outside fennic::event, where a bare Spike would not be found.
KESTRUM_DECLARE_TYPES(FENNIC_EVENT_TYPES);
