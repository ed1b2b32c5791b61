#include "boards/inivation/InivationTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(INIVATION_TYPES);
