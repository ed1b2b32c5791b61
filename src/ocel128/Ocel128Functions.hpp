#pragma once
// The ocel128 free functions bound to Python, each filed under its quoted key. The
// encoder is filed twice, under its own name and under the family-prefixed one at the
// module root: one function, two names.
#include "ocel128/Configuration.hpp"
#include "ocel128/EventCodec.hpp"
#include "ocel128/Translation.hpp"

// BIND(registered name, function, [docstring,] parameter names), one line per function.
#define OCEL128_FREE_FUNCTIONS(BIND)                                                                    \
    BIND("ocel128::event::encodeInputInterfaceEvent", &ocel128::event::encodeInputInterfaceEvent,       \
         "event")                                                                                       \
    BIND("ocel128::event::decodeInputEvent", &ocel128::event::decodeInputEvent, "word")                 \
    BIND("ocel128::event::decodeDvsEvent", &ocel128::event::decodeDvsEvent, "word")                     \
    BIND("ocel128::event::decodeFilterValueEvent", &ocel128::event::decodeFilterValueEvent, "word")     \
    BIND("ocel128::event::decodeRegisterValueEvent", &ocel128::event::decodeRegisterValueEvent, "word") \
    BIND("ocel128ConfigurationToEvent", &ocel128::event::ocel128ConfigurationToEvent,                   \
         KESTRUM_FUNCTION_DOC("The write events that a ocel128 configuration becomes, as "              \
                              "apply_configuration writes them."),                                      \
         "configuration")                                                                               \
    BIND("ocel128EncodeInputInterfaceEvent", &ocel128::event::encodeInputInterfaceEvent, "event")       \
    BIND("ocel128::validateConfiguration", &ocel128::validateConfiguration,                             \
         KESTRUM_FUNCTION_DOC("Checks a ocel128 configuration without a board: (valid, the validation " \
                              "report, a line per check that failed)."),                                \
         "configuration")
