#pragma once
// The arbel free functions bound to Python, each filed under its quoted key.
#include "arbel/Configuration.hpp"
#include "arbel/Translation.hpp"

// BIND(qualified name, function, [docstring,] parameter names), one line per function.
#define ARBEL_FREE_FUNCTIONS(BIND)                                                                    \
    BIND("arbel::validateConfiguration", &arbel::validateConfiguration,                               \
         KESTRUM_FUNCTION_DOC("Checks an arbel configuration without a board: (valid, the validation " \
                              "report, a line per check that failed)."),                              \
         "configuration")                                                                             \
    BIND("arbel::arbelConfigurationToEvent", &arbel::arbelConfigurationToEvent,                       \
         KESTRUM_FUNCTION_DOC("The write events that an arbel configuration becomes, as "              \
                              "apply_configuration writes them."),                                    \
         "configuration")
