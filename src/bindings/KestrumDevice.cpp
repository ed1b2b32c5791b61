// Device records.
#include "device/DeviceInfo.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPE(device::DeviceInfo);
KESTRUM_BIND_TYPE(device::OpenedDevice);
