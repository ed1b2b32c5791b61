#pragma once
// The arbel free functions bound to Python, each filed under its quoted key.
#include "arbel/Configuration.hpp"
#include "arbel/Translation.hpp"

// BIND(qualified name, function), one line per function.
#define ARBEL_FREE_FUNCTIONS(BIND)                                                                     \
    BIND("arbel::validateConfiguration", &arbel::validateConfiguration)                               \
    BIND("arbel::arbelConfigurationToEvent", &arbel::arbelConfigurationToEvent)
