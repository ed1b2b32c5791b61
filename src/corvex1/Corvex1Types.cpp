/*
 * Emits the binding code for the two corvex1 type lists.
 */
#include "corvex1/Corvex1ConfigurationTypes.hpp"
#include "corvex1/Corvex1Types.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(CORVEX1_TYPES);
KESTRUM_INSTANTIATE_TYPES(CORVEX1_RECORD_TYPES);
