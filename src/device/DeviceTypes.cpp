#include "device/DeviceTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(DEVICE_TYPES);
