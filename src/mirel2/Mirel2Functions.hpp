#pragma once
// The mirel2 free functions bound to Python, in the order of their binder keys. Two
// binding units expand this list; a newly bound function is added here alone.
#include "mirel2/ConfigToEventTranslator.hpp"
#include "mirel2/EventCodec.hpp"
#include "mirel2/Validation.hpp"

// QUOTED(unit, registered name, function) under the quoted key form, BARE(unit,
// qualified name, function) under the bare one (after every quoted key). The unit,
// events or configuration, is the binding unit that binds it. The single-event
// encoder takes and returns its words in Python.
#define MIREL2_FREE_FUNCTIONS(QUOTED, BARE)                                                            \
    QUOTED(events, "mirel2::event::assembleRequestToMatchEvents", &mirel2::event::assembleRequestToMatchEvents) \
    QUOTED(events, "mirel2::event::decodeContextSensitiveEventAsReadoutEvent",                         \
           &mirel2::event::decodeContextSensitiveEventAsReadoutEvent)                                  \
    QUOTED(events, "mirel2::event::decodeContextSensitiveEvent", &mirel2::event::decodeContextSensitiveEvent) \
    QUOTED(events, "mirel2::event::decodeInputInterfaceEvents", &mirel2::event::decodeInputInterfaceEvents) \
    QUOTED(events, "mirel2::event::decodeOutputEvent", &mirel2::event::decodeOutputEvent)               \
    QUOTED(events, "mirel2::event::encodeInputInterfaceEvent", &mirel2::event::encodeInputInterfaceEventWords) \
    QUOTED(events, "mirel2::event::encodeInputInterfaceEvents", &mirel2::event::encodeInputInterfaceEvents) \
    QUOTED(configuration, "mirel2::event::mirelConfigurationToEvent", &mirel2::event::mirelConfigurationToEvent) \
    QUOTED(configuration, "mirel2::validateConfiguration", &mirel2::validateConfiguration)              \
    QUOTED(events, "mirel2EncodeInputInterfaceEvent", &mirel2::event::encodeInputInterfaceEventWords)   \
    BARE(configuration, mirel2::event::mirelConfigToEvent, &mirel2::event::mirelConfigurationToEvent)

// Expands its argument in the binding unit that binds UNIT's free functions (after that
// unit defines MIREL2_IN_<unit>(...) as its arguments and the others as nothing).
#define MIREL2_FOR_UNIT(UNIT, ...) MIREL2_IN_##UNIT(__VA_ARGS__)
