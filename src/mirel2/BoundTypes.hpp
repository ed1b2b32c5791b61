#pragma once
// Every mirel2 item bound to Python, in the order of its binder key. The binding units
// and the tests expand these lists; a newly bound type or function is added here alone.
#include "mirel2/Event.hpp"
#include "mirel2/EventCodec.hpp"

// Free functions, each under its quoted key: QUOTED(registered name, function). The
// single-event encoder takes and returns its words in Python.
#define MIREL2_FREE_FUNCTIONS(QUOTED)                                                                  \
    QUOTED("mirel2::event::assembleRequestToMatchEvents", &mirel2::event::assembleRequestToMatchEvents) \
    QUOTED("mirel2::event::decodeContextSensitiveEventAsReadoutEvent",                                 \
           &mirel2::event::decodeContextSensitiveEventAsReadoutEvent)                                  \
    QUOTED("mirel2::event::decodeContextSensitiveEvent", &mirel2::event::decodeContextSensitiveEvent)   \
    QUOTED("mirel2::event::decodeInputInterfaceEvents", &mirel2::event::decodeInputInterfaceEvents)     \
    QUOTED("mirel2::event::decodeOutputEvent", &mirel2::event::decodeOutputEvent)                       \
    QUOTED("mirel2::event::encodeInputInterfaceEvent", &mirel2::event::encodeInputInterfaceEventWords)  \
    QUOTED("mirel2::event::encodeInputInterfaceEvents", &mirel2::event::encodeInputInterfaceEvents)     \
    QUOTED("mirel2EncodeInputInterfaceEvent", &mirel2::event::encodeInputInterfaceEventWords)

// Types, each as a local class (LOCAL), a remote rule (REMOTE) or both (BOTH).
#define MIREL2_TYPES(LOCAL, REMOTE, BOTH)                                                              \
    BOTH(mirel2::event::InputEvent)                                                                    \
    BOTH(mirel2::event::Measurement)                                                                   \
    BOTH(mirel2::event::OutputEvent)

// The records that the variants above bind, in variant order (DvsEvent once).
#define MIREL2_EVENT_RECORDS(RECORD)                                                                   \
    RECORD(mirel2::event::Spike)                                                                       \
    RECORD(mirel2::event::DvsEvent)                                                                    \
    RECORD(mirel2::event::InputInterfaceEvent)                                                         \
    RECORD(mirel2::event::S2PMonitorEvent)                                                             \
    RECORD(mirel2::event::NeuronValue)                                                                 \
    RECORD(mirel2::event::BiasValue)                                                                   \
    RECORD(mirel2::event::WeightValue)                                                                 \
    RECORD(mirel2::event::RegisterValue)                                                               \
    RECORD(mirel2::event::MemoryValue)                                                                 \
    RECORD(mirel2::event::ReadoutValue)                                                                \
    RECORD(mirel2::event::ContextSensitiveEvent)                                                       \
    RECORD(mirel2::event::RouterEvent)                                                                 \
    RECORD(mirel2::event::KillSensorPixel)                                                             \
    RECORD(mirel2::event::ResetSensorPixel)                                                            \
    RECORD(mirel2::event::WriteNeuronValue)                                                            \
    RECORD(mirel2::event::ReadNeuronValue)                                                             \
    RECORD(mirel2::event::WriteWeightValue)                                                            \
    RECORD(mirel2::event::ReadWeightValue)                                                             \
    RECORD(mirel2::event::WriteBiasValue)                                                              \
    RECORD(mirel2::event::ReadBiasValue)                                                               \
    RECORD(mirel2::event::WriteRegisterValue)                                                          \
    RECORD(mirel2::event::ReadRegisterValue)                                                           \
    RECORD(mirel2::event::WriteMemoryValue)                                                            \
    RECORD(mirel2::event::ReadMemoryValue)                                                             \
    RECORD(mirel2::event::CurrentMeasurement)                                                          \
    RECORD(mirel2::event::PowerMeasurement)
