// Mirel2 events, their variants and the codec's free functions.
#include "kestrum/python/BindingUnit.hpp"
#include "mirel2/Mirel2EventTypes.hpp"
#include "mirel2/Mirel2Functions.hpp"

// A row marked events expands to its binding here and one marked configuration to nothing;
// KestrumMirel2Configuration.cpp swaps the two, so that no function is bound twice.
#define MIREL2_IN_events(...) __VA_ARGS__
#define MIREL2_IN_configuration(...)
#define MIREL2_BIND_QUOTED(UNIT, NAME, FUNCTION) MIREL2_FOR_UNIT(UNIT, KESTRUM_BIND_QUOTED_FREE_FUNCTION(NAME, FUNCTION);)
#define MIREL2_BIND_BARE(UNIT, NAME, FUNCTION) MIREL2_FOR_UNIT(UNIT, KESTRUM_BIND_FREE_FUNCTION(NAME, FUNCTION);)

MIREL2_FREE_FUNCTIONS(MIREL2_BIND_QUOTED, MIREL2_BIND_BARE)
KESTRUM_BIND_TYPES(MIREL2_EVENT_TYPES);
