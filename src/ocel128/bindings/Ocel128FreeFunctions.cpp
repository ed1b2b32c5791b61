// The ocel128 free functions. The types come with the family's list units.
#include "kestrum/python/BindingUnit.hpp"
#include "ocel128/Ocel128ConfigurationTypes.hpp"
#include "ocel128/Ocel128EventTypes.hpp"
#include "ocel128/Ocel128Functions.hpp"

#define OCEL128_BIND(NAME, FUNCTION) KESTRUM_BIND_QUOTED_FREE_FUNCTION(NAME, FUNCTION);

OCEL128_FREE_FUNCTIONS(OCEL128_BIND)
