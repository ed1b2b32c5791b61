/*
 * Lists the event types for the Python bindings as X-macros: each line hands X a tag and a type,
 * and whoever expands the list decides what X makes of them. The main list holds the variants and
 * the input node and ends by expanding the list of records, so one name passes on everything.
 * Nothing is generated until the declaration at the end of the file names the list.
 */
#pragma once
// The arbel event variants, their records, the supply readings and the node that takes
// input events, as Python sees them. The records have no binder of their own: the
// variants' binders make their classes, Spike once for both.
#include "arbel/Event.hpp"
#include "graph/SinkNode.hpp"
#include "kestrum/node/TypeList.hpp"

// ARBEL_EVENT_RECORDS may be defined further down because a macro body is expanded where it is
// used, not where it is written. Type names are fully qualified for the same reason: they are
// looked up at the place of expansion.
#define ARBEL_EVENT_TYPES(X)                                                                           \
    X(local, arbel::event::InputEvent)                                                                 \
    X(local, arbel::event::OutputEvent)                                                                \
    X(both, arbel::event::Measurement)                                                                 \
    X(both, graph::nodes::BasicSinkNode<arbel::event::InputEvent>)                                     \
    ARBEL_EVENT_RECORDS(X)

// A new record needs its own line here. Each line but the last ends in a backslash; a // comment
// inside the list would swallow the lines after it. A type with a comma between template arguments
// would reach X as extra arguments.
#define ARBEL_EVENT_RECORDS(X)                                                                         \
    X(needed, arbel::event::Spike)                                                                     \
    X(needed, arbel::event::WriteRegisterValue)                                                        \
    X(needed, arbel::event::ReadRegisterValue)                                                         \
    X(needed, arbel::event::WriteMemoryValue)                                                          \
    X(needed, arbel::event::ReadMemoryValue)                                                           \
    X(needed, arbel::event::ReadMembranePotential)                                                     \
    X(needed, arbel::event::ReadSynapticCurrent)                                                       \
    X(needed, arbel::event::ReadReservoirSynapticCurrent2)                                             \
    X(needed, arbel::event::ReadReservoirSpike)                                                        \
    X(needed, arbel::event::ReadVersion)                                                               \
    X(needed, arbel::event::TriggerProcessing)                                                         \
    X(needed, arbel::event::TriggerReadout)                                                            \
    X(needed, arbel::event::Readout)                                                                   \
    X(needed, arbel::event::RegisterValue)                                                             \
    X(needed, arbel::event::MemoryValue)                                                               \
    X(needed, arbel::event::MembranePotential)                                                         \
    X(needed, arbel::event::SynapticCurrent)                                                           \
    X(needed, arbel::event::ReservoirSynapticCurrent2)                                                 \
    X(needed, arbel::event::ReservoirSpike)                                                            \
    X(needed, arbel::event::Version)                                                                   \
    X(needed, arbel::event::CurrentMeasurement)                                                        \
    X(needed, arbel::event::PowerMeasurement)

// The list is passed by name, without parentheses, so it is not expanded before the macro receives
// it. Both lists must be defined above this line.
KESTRUM_DECLARE_TYPES(ARBEL_EVENT_TYPES);
