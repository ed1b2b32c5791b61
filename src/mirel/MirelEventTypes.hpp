/*
 * Lists the event types once, as rows of a kind and a type, for a macro X that the caller
 * supplies. The header expands the list into declarations and the source file expands it into
 * instantiations, so both cover the same types. After the two variants come the fifteen records
 * that go from host to chip, Spike to ReadProbe, and then the ten that the chip sends, DvsEvent to
 * ReadoutValue, in the order of the aliases in mirel/Event.hpp. A new record needs its alias there
 * first, then a row in its direction's group here.
 */
#pragma once
// The mirel event variants and the records they hold, as Python sees them.
#include "kestrum/node/TypeList.hpp"
#include "mirel/Event.hpp"

// The variants are values and proxies; their records are local classes, in variant
// order (Spike once).
#define MIREL_EVENT_TYPES(X)                                                                           \
    X(both, mirel::event::InputEvent)                                                                  \
    X(both, mirel::event::OutputEvent)                                                                 \
    X(local, mirel::event::Spike)                                                                      \
    X(local, mirel::event::RouterEvent)                                                                \
    X(local, mirel::event::KillSensorPixel)                                                            \
    X(local, mirel::event::ResetSensorPixel)                                                           \
    X(local, mirel::event::WriteNeuronValue)                                                           \
    X(local, mirel::event::ReadNeuronValue)                                                            \
    X(local, mirel::event::WriteWeightValue)                                                           \
    X(local, mirel::event::ReadWeightValue)                                                            \
    X(local, mirel::event::WriteBiasValue)                                                             \
    X(local, mirel::event::ReadBiasValue)                                                              \
    X(local, mirel::event::WriteRegisterValue)                                                         \
    X(local, mirel::event::ReadRegisterValue)                                                          \
    X(local, mirel::event::WriteMemoryValue)                                                           \
    X(local, mirel::event::ReadMemoryValue)                                                            \
    X(local, mirel::event::ReadProbe)                                                                  \
    X(local, mirel::event::DvsEvent)                                                                   \
    X(local, mirel::event::InputInterfaceEvent)                                                        \
    X(local, mirel::event::NeuronValue)                                                                \
    X(local, mirel::event::BiasValue)                                                                  \
    X(local, mirel::event::WeightValue)                                                                \
    X(local, mirel::event::RegisterValue)                                                              \
    X(local, mirel::event::MemoryValue)                                                                \
    X(local, mirel::event::BistValue)                                                                  \
    X(local, mirel::event::ProbeValue)                                                                 \
    X(local, mirel::event::ReadoutValue)

// Units that include this header see the declarations alone; the matching instantiation is in
// MirelEventTypes.cpp. Both lines name the same list, so a row added or removed above reaches them
// together, while a second list would need its own pair of lines.
KESTRUM_DECLARE_TYPES(MIREL_EVENT_TYPES);
