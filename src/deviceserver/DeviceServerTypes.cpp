#include "deviceserver/DeviceServerTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(DEVICE_SERVER_TYPES);
