#pragma once
// The ocel128 free functions bound to Python, each filed under its quoted key. The
// encoder is filed twice, under its own name and under the family-prefixed one at the
// module root: one function, two names.
#include "ocel128/Configuration.hpp"
#include "ocel128/EventCodec.hpp"
#include "ocel128/Translation.hpp"

// BIND(registered name, function), one line per function.
#define OCEL128_FREE_FUNCTIONS(BIND)                                                                   \
    BIND("ocel128::event::encodeInputInterfaceEvent", &ocel128::event::encodeInputInterfaceEvent)     \
    BIND("ocel128::event::decodeInputEvent", &ocel128::event::decodeInputEvent)                       \
    BIND("ocel128::event::decodeDvsEvent", &ocel128::event::decodeDvsEvent)                           \
    BIND("ocel128::event::decodeFilterValueEvent", &ocel128::event::decodeFilterValueEvent)           \
    BIND("ocel128::event::decodeRegisterValueEvent", &ocel128::event::decodeRegisterValueEvent)       \
    BIND("ocel128ConfigurationToEvent", &ocel128::event::ocel128ConfigurationToEvent)                 \
    BIND("ocel128EncodeInputInterfaceEvent", &ocel128::event::encodeInputInterfaceEvent)              \
    BIND("ocel128::validateConfiguration", &ocel128::validateConfiguration)
