// The mirel2b free functions. The types come with the family's list units.
#include "kestrum/python/BindingUnit.hpp"
#include "mirel2b/Mirel2bFunctions.hpp"

#define MIREL2B_BIND(NAME, FUNCTION) KESTRUM_BIND_QUOTED_FREE_FUNCTION(NAME, FUNCTION);

MIREL2B_FREE_FUNCTIONS(MIREL2B_BIND)
