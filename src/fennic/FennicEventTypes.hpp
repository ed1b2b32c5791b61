#pragma once
// The fennic event and measurement variants and the records they hold, as Python sees
// them.
#include "fennic/Event.hpp"
#include "kestrum/TypeList.hpp"

// The variants are values and proxies; their records are local classes, in variant
// order (Spike once).
#define FENNIC_EVENT_TYPES(X)                                                                          \
    X(both, fennic::event::InputEvent)                                                                 \
    X(both, fennic::event::OutputEvent)                                                                \
    X(both, fennic::event::Measurement)                                                                \
    X(local, fennic::event::Spike)                                                                     \
    X(local, fennic::event::RouterEvent)                                                               \
    X(local, fennic::event::KillSensorPixel)                                                           \
    X(local, fennic::event::ResetSensorPixel)                                                          \
    X(local, fennic::event::WriteNeuronValue)                                                          \
    X(local, fennic::event::ReadNeuronValue)                                                           \
    X(local, fennic::event::WriteWeightValue)                                                          \
    X(local, fennic::event::ReadWeightValue)                                                           \
    X(local, fennic::event::WriteBiasValue)                                                            \
    X(local, fennic::event::ReadBiasValue)                                                             \
    X(local, fennic::event::WriteRegisterValue)                                                        \
    X(local, fennic::event::ReadRegisterValue)                                                         \
    X(local, fennic::event::WriteMemoryValue)                                                          \
    X(local, fennic::event::ReadMemoryValue)                                                           \
    X(local, fennic::event::ReadProbe)                                                                 \
    X(local, fennic::event::DvsEvent)                                                                  \
    X(local, fennic::event::InputInterfaceEvent)                                                       \
    X(local, fennic::event::NeuronValue)                                                               \
    X(local, fennic::event::BiasValue)                                                                 \
    X(local, fennic::event::WeightValue)                                                               \
    X(local, fennic::event::RegisterValue)                                                             \
    X(local, fennic::event::MemoryValue)                                                               \
    X(local, fennic::event::BistValue)                                                                 \
    X(local, fennic::event::ProbeValue)                                                                \
    X(local, fennic::event::ReadoutValue)                                                              \
    X(local, fennic::event::VoltageMeasurement)                                                        \
    X(local, fennic::event::CurrentMeasurement)                                                        \
    X(local, fennic::event::PowerMeasurement)

KESTRUM_DECLARE_TYPES(FENNIC_EVENT_TYPES);
