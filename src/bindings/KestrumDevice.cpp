// Device records, and the proxy of the device controller (its only Python form).
#include "device/DeviceController.hpp"
#include "device/DeviceInfo.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPE(device::DeviceInfo);
KESTRUM_BIND_TYPE(device::OpenedDevice);
KESTRUM_BIND_REMOTE_TYPE(device::DeviceController);
