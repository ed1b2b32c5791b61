// The arbel free functions. The types come with the family's list units.
#include "arbel/ArbelConfigurationTypes.hpp"
#include "arbel/ArbelEventTypes.hpp"
#include "arbel/ArbelFunctions.hpp"
#include "kestrum/python/BindingUnit.hpp"

#define ARBEL_BIND(NAME, FUNCTION) KESTRUM_BIND_QUOTED_FREE_FUNCTION(NAME, FUNCTION);

ARBEL_FREE_FUNCTIONS(ARBEL_BIND)
