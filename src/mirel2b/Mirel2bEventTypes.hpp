/*
 * Spells one list of types as macros that take another macro, X, and apply it to each entry as a
 * pair: a kind word (both or local) and a type. MIREL2B_EVENT_TYPES opens with the two variants
 * and then hands the same X to MIREL2B_EVENT_RECORDS, so one pass yields 31 entries. The
 * declaration at the end and the instantiation in Mirel2bEventTypes.cpp walk this same list, so a
 * type added here reaches both without a second edit.
 */
#pragma once
// The mirel2b event variants and the records they hold, as Python sees them.
#include "kestrum/node/TypeList.hpp"
#include "mirel2b/Event.hpp"

// The variants are values and proxies; their records are local classes, in variant
// order (DvsEvent once).
#define MIREL2B_EVENT_TYPES(X)                                                                         \
    X(both, mirel2b::event::InputEvent)                                                                \
    X(both, mirel2b::event::OutputEvent)                                                               \
    MIREL2B_EVENT_RECORDS(X)

// Each line but the last needs its trailing backslash: a missing one ends the list there and
// leaves the remaining entries as stray code. A // comment inside the list would swallow the
// entries after it, because lines are joined before comments are removed. The list may stand below
// the macro that uses it, since its name is looked up when that macro expands.
#define MIREL2B_EVENT_RECORDS(X)                                                                       \
    X(local, mirel2b::event::Spike)                                                                \
    X(local, mirel2b::event::DvsEvent)                                                             \
    X(local, mirel2b::event::InputInterfaceEvent)                                                  \
    X(local, mirel2b::event::S2PMonitorEvent)                                                      \
    X(local, mirel2b::event::NeuronValue)                                                          \
    X(local, mirel2b::event::BiasValue)                                                            \
    X(local, mirel2b::event::WeightValue)                                                          \
    X(local, mirel2b::event::RegisterValue)                                                        \
    X(local, mirel2b::event::MemoryValue)                                                          \
    X(local, mirel2b::event::ReadoutValue)                                                         \
    X(local, mirel2b::event::ContextSensitiveEvent)                                                \
    X(local, mirel2b::event::FilterDvsEvent)                                                       \
    X(local, mirel2b::event::FilterValueCurrent)                                                   \
    X(local, mirel2b::event::FilterValuePrevious)                                                  \
    X(local, mirel2b::event::RouterEvent)                                                          \
    X(local, mirel2b::event::KillSensorPixel)                                                      \
    X(local, mirel2b::event::ResetSensorPixel)                                                     \
    X(local, mirel2b::event::WriteNeuronValue)                                                     \
    X(local, mirel2b::event::ReadNeuronValue)                                                      \
    X(local, mirel2b::event::WriteWeightValue)                                                     \
    X(local, mirel2b::event::ReadWeightValue)                                                      \
    X(local, mirel2b::event::WriteBiasValue)                                                       \
    X(local, mirel2b::event::ReadBiasValue)                                                        \
    X(local, mirel2b::event::WriteRegisterValue)                                                   \
    X(local, mirel2b::event::ReadRegisterValue)                                                    \
    X(local, mirel2b::event::WriteMemoryValue)                                                     \
    X(local, mirel2b::event::ReadMemoryValue)                                                      \
    X(local, mirel2b::event::WriteFilterValue)                                                     \
    X(local, mirel2b::event::ReadFilterValue)

// The list goes in by its bare name: a function-like macro with no parentheses after it is not
// expanded, so the receiving macro can supply its own X.
KESTRUM_DECLARE_TYPES(MIREL2B_EVENT_TYPES);
