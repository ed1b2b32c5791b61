#pragma once
// The mirel2 free functions bound to Python, in the order of their binder keys. A newly
// bound function is added here alone.
#include "mirel2/ConfigToEventTranslator.hpp"
#include "mirel2/EventCodec.hpp"
#include "mirel2/Validation.hpp"

// QUOTED(registered name, function) under the quoted key form, BARE(qualified name,
// function) under the bare one (after every quoted key). The single-event encoder takes
// and returns its words in Python.
#define MIREL2_FREE_FUNCTIONS(QUOTED, BARE)                                                            \
    QUOTED("mirel2::event::assembleRequestToMatchEvents", &mirel2::event::assembleRequestToMatchEvents) \
    QUOTED("mirel2::event::decodeContextSensitiveEventAsReadoutEvent",                                 \
           &mirel2::event::decodeContextSensitiveEventAsReadoutEvent)                                  \
    QUOTED("mirel2::event::decodeContextSensitiveEvent", &mirel2::event::decodeContextSensitiveEvent)  \
    QUOTED("mirel2::event::decodeInputInterfaceEvents", &mirel2::event::decodeInputInterfaceEvents)    \
    QUOTED("mirel2::event::decodeOutputEvent", &mirel2::event::decodeOutputEvent)                      \
    QUOTED("mirel2::event::encodeInputInterfaceEvent", &mirel2::event::encodeInputInterfaceEventWords) \
    QUOTED("mirel2::event::encodeInputInterfaceEvents", &mirel2::event::encodeInputInterfaceEvents)    \
    QUOTED("mirel2::event::mirelConfigurationToEvent", &mirel2::event::mirelConfigurationToEvent)      \
    QUOTED("mirel2::validateConfiguration", &mirel2::validateConfiguration)                            \
    QUOTED("mirel2EncodeInputInterfaceEvent", &mirel2::event::encodeInputInterfaceEventWords)          \
    BARE(mirel2::event::mirelConfigToEvent, &mirel2::event::mirelConfigurationToEvent)
