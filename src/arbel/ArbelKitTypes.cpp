#include "arbel/ArbelKitTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(ARBEL_KIT_TYPES);
