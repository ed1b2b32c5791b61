// The mirel2b free functions of the configuration: its validation. The types come with
// the family's list units.
#include "kestrum/python/BindingUnit.hpp"
#include "mirel2b/Validation.hpp"

KESTRUM_BIND_QUOTED_FREE_FUNCTION("mirel2b::validateConfiguration", &mirel2b::validateConfiguration);
