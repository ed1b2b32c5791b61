// The fennic configuration's validation as a Python free function. The types come with
// the family's list units.
#include "fennic/Configuration.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_QUOTED_FREE_FUNCTION("fennic::validateConfiguration", &fennic::validateConfiguration);
