/*
 * Instantiates here the types named by the two corvex2 lists.
 */
#include "corvex2/Corvex2TypeLists.hpp"
#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(CORVEX2_RECORD_TYPES);
KESTRUM_INSTANTIATE_TYPES(CORVEX2_CHIP_TYPES);
