// Local classes of the mirel2 configuration records, and the free functions that take a
// whole configuration: its validation and its translation into write events.
#include "kestrum/python/BindingUnit.hpp"
#include "mirel2/BoundTypes.hpp"

#define MIREL2_IN_events(...)
#define MIREL2_IN_configuration(...) __VA_ARGS__
#define MIREL2_BIND_QUOTED(UNIT, NAME, FUNCTION) MIREL2_FOR_UNIT(UNIT, KESTRUM_BIND_QUOTED_FREE_FUNCTION(NAME, FUNCTION);)
#define MIREL2_BIND_BARE(UNIT, NAME, FUNCTION) MIREL2_FOR_UNIT(UNIT, KESTRUM_BIND_FREE_FUNCTION(NAME, FUNCTION);)
#define MIREL2_BIND_LOCAL(TYPE) KESTRUM_BIND_LOCAL_TYPE(TYPE);
#define MIREL2_SKIP(TYPE)

MIREL2_FREE_FUNCTIONS(MIREL2_BIND_QUOTED, MIREL2_BIND_BARE)
MIREL2_CONFIGURATION_TYPES(MIREL2_BIND_LOCAL, MIREL2_SKIP, MIREL2_BIND_LOCAL)
