/*
 * Two macro lists pair a binding kind with each event type. The variant list ends by expanding the
 * record list with the same X, so one pass over MIREL2_EVENT_TYPES visits the variants first and
 * the records after them. The declaration at the end of the header and the instantiation in
 * Mirel2EventTypes.cpp both take that one list, so a row added here reaches both and they cannot
 * drift apart.
 */
#pragma once
// The mirel2 event variants and the records they hold, as Python sees them.
#include "kestrum/node/TypeList.hpp"
#include "mirel2/Event.hpp"

// The variants are values and proxies; their records are local classes, in variant
// order (DvsEvent once).
#define MIREL2_EVENT_TYPES(X)                                                                          \
    X(both, mirel2::event::InputEvent)                                                                 \
    X(both, mirel2::event::Measurement)                                                                \
    X(both, mirel2::event::OutputEvent)                                                                \
    MIREL2_EVENT_RECORDS(X)

// MIREL2_EVENT_TYPES names this list before it is defined, which works because a macro's body is
// expanded only where it is used. A record held by more than one variant keeps a single row, since
// a second would hand the same type to X twice. Every row but the last ends in a backslash: to
// append after PowerMeasurement, put one on that line first, or the new row falls outside the
// macro.
#define MIREL2_EVENT_RECORDS(X)                                                                        \
    X(local, mirel2::event::Spike)                                                                     \
    X(local, mirel2::event::DvsEvent)                                                                  \
    X(local, mirel2::event::InputInterfaceEvent)                                                       \
    X(local, mirel2::event::S2PMonitorEvent)                                                           \
    X(local, mirel2::event::NeuronValue)                                                               \
    X(local, mirel2::event::BiasValue)                                                                 \
    X(local, mirel2::event::WeightValue)                                                               \
    X(local, mirel2::event::RegisterValue)                                                             \
    X(local, mirel2::event::MemoryValue)                                                               \
    X(local, mirel2::event::ReadoutValue)                                                              \
    X(local, mirel2::event::ContextSensitiveEvent)                                                     \
    X(local, mirel2::event::RouterEvent)                                                               \
    X(local, mirel2::event::KillSensorPixel)                                                           \
    X(local, mirel2::event::ResetSensorPixel)                                                          \
    X(local, mirel2::event::WriteNeuronValue)                                                          \
    X(local, mirel2::event::ReadNeuronValue)                                                           \
    X(local, mirel2::event::WriteWeightValue)                                                          \
    X(local, mirel2::event::ReadWeightValue)                                                           \
    X(local, mirel2::event::WriteBiasValue)                                                            \
    X(local, mirel2::event::ReadBiasValue)                                                             \
    X(local, mirel2::event::WriteRegisterValue)                                                        \
    X(local, mirel2::event::ReadRegisterValue)                                                         \
    X(local, mirel2::event::WriteMemoryValue)                                                          \
    X(local, mirel2::event::ReadMemoryValue)                                                           \
    X(local, mirel2::event::CurrentMeasurement)                                                        \
    X(local, mirel2::event::PowerMeasurement)

// Has to stay below both lists: expanded any higher, MIREL2_EVENT_RECORDS would not yet be a macro
// and its rows would not reach X.
KESTRUM_DECLARE_TYPES(MIREL2_EVENT_TYPES);
