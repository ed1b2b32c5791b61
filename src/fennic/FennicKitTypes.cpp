#include "fennic/FennicKitTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(FENNIC_KIT_TYPES);
