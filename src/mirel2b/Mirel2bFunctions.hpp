#pragma once
// The mirel2b free functions bound to Python, each filed under its quoted key.
#include "mirel2b/ConfigToEventTranslator.hpp"
#include "mirel2b/EventCodec.hpp"
#include "mirel2b/Validation.hpp"

// BIND(registered name, function, [docstring,] parameter names), one line per function, sorted
// by name.
#define MIREL2B_FREE_FUNCTIONS(BIND)                                                                    \
    BIND("mirel2b::event::assembleRequestToMatchEvents", &mirel2b::event::assembleRequestToMatchEvents, \
         "matching", "events")                                                                          \
    BIND("mirel2b::event::decodeContextSensitiveEvent", &mirel2b::event::decodeContextSensitiveEvent,   \
         "reply", "request")                                                                            \
    BIND("mirel2b::event::decodeContextSensitiveEventAsReadoutEvent",                                   \
         &mirel2b::event::decodeContextSensitiveEventAsReadoutEvent, "reply")                           \
    BIND("mirel2b::event::decodeInputInterfaceEvents", &mirel2b::event::decodeInputInterfaceEvents,     \
         "words")                                                                                       \
    BIND("mirel2b::event::decodeOutputEvent", &mirel2b::event::decodeOutputEvent, "word")               \
    BIND("mirel2b::event::encodeInputInterfaceEvents", &mirel2b::event::encodeInputInterfaceEvents,     \
         "events")                                                                                      \
    BIND("mirel2b::event::mirelConfigurationToEvent", &mirel2b::event::mirelConfigurationToEvent,       \
         KESTRUM_FUNCTION_DOC("The write events that a mirel2b configuration becomes, as "              \
                              "apply_configuration writes them."),                                      \
         "configuration")                                                                               \
    BIND("mirel2b::validateConfiguration", &mirel2b::validateConfiguration,                             \
         KESTRUM_FUNCTION_DOC("Checks a mirel2b configuration without a board: (valid, the validation " \
                              "report, a line per check that failed)."),                                \
         "configuration")
