#pragma once
// The mirel2 free functions bound to Python, in the order of their binder keys. A newly
// bound function is added here alone.
#include "mirel2/ConfigToEventTranslator.hpp"
#include "mirel2/EventCodec.hpp"
#include "mirel2/Validation.hpp"

// QUOTED(registered name, function, [docstring,] parameter names) under the quoted key form,
// BARE(qualified name, ...) under the bare one (after every quoted key). The single-event
// encoder takes and returns its words in Python.
#define MIREL2_FREE_FUNCTIONS(QUOTED, BARE)                                                              \
    QUOTED("mirel2::event::assembleRequestToMatchEvents", &mirel2::event::assembleRequestToMatchEvents,  \
           "matching", "events")                                                                         \
    QUOTED("mirel2::event::decodeContextSensitiveEventAsReadoutEvent",                                   \
           &mirel2::event::decodeContextSensitiveEventAsReadoutEvent, "reply")                           \
    QUOTED("mirel2::event::decodeContextSensitiveEvent", &mirel2::event::decodeContextSensitiveEvent,    \
           "reply", "request")                                                                           \
    QUOTED("mirel2::event::decodeInputInterfaceEvents", &mirel2::event::decodeInputInterfaceEvents,      \
           "words")                                                                                      \
    QUOTED("mirel2::event::decodeOutputEvent", &mirel2::event::decodeOutputEvent, "word")                \
    QUOTED("mirel2::event::encodeInputInterfaceEvent", &mirel2::event::encodeInputInterfaceEventWords,   \
           "event", "first", "compressible", "last")                                                     \
    QUOTED("mirel2::event::encodeInputInterfaceEvents", &mirel2::event::encodeInputInterfaceEvents,      \
           "events")                                                                                     \
    QUOTED("mirel2::event::mirelConfigurationToEvent", &mirel2::event::mirelConfigurationToEvent,        \
           KESTRUM_FUNCTION_DOC("The write events that a mirel2 configuration becomes, as "              \
                                "apply_configuration writes them."),                                     \
           "configuration")                                                                              \
    QUOTED("mirel2::validateConfiguration", &mirel2::validateConfiguration,                              \
           KESTRUM_FUNCTION_DOC("Checks a mirel2 configuration without a board: (valid, the validation " \
                                "report, a line per check that failed)."),                               \
           "configuration")                                                                              \
    QUOTED("mirel2EncodeInputInterfaceEvent", &mirel2::event::encodeInputInterfaceEventWords, "event",   \
           "first", "compressible", "last")                                                              \
    BARE(mirel2::event::mirelConfigToEvent, &mirel2::event::mirelConfigurationToEvent,                   \
         KESTRUM_FUNCTION_DOC("The write events that a mirel2 configuration becomes, as "                \
                              "apply_configuration writes them."),                                       \
         "configuration")
