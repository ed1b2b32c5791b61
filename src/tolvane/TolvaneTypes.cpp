#include "tolvane/TolvaneTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(TOLVANE_TYPES);
