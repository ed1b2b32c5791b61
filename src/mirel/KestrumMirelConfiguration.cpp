// The mirel configuration's free functions: its validation, and its translation into
// the chip's write events. The types come with the family's list units.
#include "kestrum/python/BindingUnit.hpp"
#include "mirel/Configuration.hpp"

KESTRUM_BIND_QUOTED_FREE_FUNCTION("mirel::validateConfiguration", &mirel::validateConfiguration);
