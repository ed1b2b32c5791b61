// Corvex1 events and the graph nodes that carry them.
#include "corvex1/Corvex1Types.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPES(CORVEX1_TYPES);
