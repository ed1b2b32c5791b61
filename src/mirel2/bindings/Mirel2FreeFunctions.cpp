// The mirel2 free functions: the codec's, the validation and the translation of a whole
// configuration into write events. The types come with the family's list units.
#include "kestrum/python/BindingUnit.hpp"
#include "mirel2/Mirel2ConfigurationTypes.hpp"
#include "mirel2/Mirel2EventTypes.hpp"
#include "mirel2/Mirel2Functions.hpp"

#define MIREL2_BIND_QUOTED(NAME, FUNCTION) KESTRUM_BIND_QUOTED_FREE_FUNCTION(NAME, FUNCTION);
#define MIREL2_BIND_BARE(NAME, FUNCTION) KESTRUM_BIND_FREE_FUNCTION(NAME, FUNCTION);

MIREL2_FREE_FUNCTIONS(MIREL2_BIND_QUOTED, MIREL2_BIND_BARE)
