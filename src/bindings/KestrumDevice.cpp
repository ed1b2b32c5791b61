// Device records.
#include "device/DeviceTypes.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPES(DEVICE_TYPES);
