// The mirel2 chip's whole configuration with its factory and debug records, and the
// free functions that take a whole configuration: its validation and its translation
// into write events.
#include "kestrum/python/BindingUnit.hpp"
#include "mirel2/Mirel2ConfigurationTypes.hpp"
#include "mirel2/Mirel2Functions.hpp"

#define MIREL2_IN_events(...)
#define MIREL2_IN_configuration(...) __VA_ARGS__
#define MIREL2_BIND_QUOTED(UNIT, NAME, FUNCTION) MIREL2_FOR_UNIT(UNIT, KESTRUM_BIND_QUOTED_FREE_FUNCTION(NAME, FUNCTION);)
#define MIREL2_BIND_BARE(UNIT, NAME, FUNCTION) MIREL2_FOR_UNIT(UNIT, KESTRUM_BIND_FREE_FUNCTION(NAME, FUNCTION);)

MIREL2_FREE_FUNCTIONS(MIREL2_BIND_QUOTED, MIREL2_BIND_BARE)
KESTRUM_BIND_TYPES(MIREL2_CONFIGURATION_TYPES);
