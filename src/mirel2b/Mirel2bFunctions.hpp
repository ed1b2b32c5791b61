#pragma once
// The mirel2b free functions bound to Python, each filed under its quoted key.
#include "mirel2b/ConfigToEventTranslator.hpp"
#include "mirel2b/EventCodec.hpp"
#include "mirel2b/Validation.hpp"

// BIND(registered name, function), one line per function, sorted by name.
#define MIREL2B_FREE_FUNCTIONS(BIND)                                                                   \
    BIND("mirel2b::event::assembleRequestToMatchEvents", &mirel2b::event::assembleRequestToMatchEvents) \
    BIND("mirel2b::event::decodeContextSensitiveEvent", &mirel2b::event::decodeContextSensitiveEvent) \
    BIND("mirel2b::event::decodeContextSensitiveEventAsReadoutEvent",                                  \
         &mirel2b::event::decodeContextSensitiveEventAsReadoutEvent)                                   \
    BIND("mirel2b::event::decodeInputInterfaceEvents", &mirel2b::event::decodeInputInterfaceEvents)   \
    BIND("mirel2b::event::decodeOutputEvent", &mirel2b::event::decodeOutputEvent)                     \
    BIND("mirel2b::event::encodeInputInterfaceEvents", &mirel2b::event::encodeInputInterfaceEvents)   \
    BIND("mirel2b::event::mirelConfigurationToEvent", &mirel2b::event::mirelConfigurationToEvent)     \
    BIND("mirel2b::validateConfiguration", &mirel2b::validateConfiguration)
