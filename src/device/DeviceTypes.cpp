/*
 * Expands KESTRUM_INSTANTIATE_TYPES over the DEVICE_TYPES list.
 */
#include "device/DeviceTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(DEVICE_TYPES);
