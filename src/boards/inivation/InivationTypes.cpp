/*
 * Applies KESTRUM_INSTANTIATE_TYPES to the camera types listed in INIVATION_TYPES.
 */
#include "boards/inivation/InivationTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(INIVATION_TYPES);
