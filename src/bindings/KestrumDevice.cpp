// Device records, the device-server node and the proxy of the device controller.
#include "device/DeviceTypes.hpp"
#include "deviceserver/DeviceServerTypes.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPES(DEVICE_TYPES);
KESTRUM_BIND_TYPES(DEVICE_SERVER_TYPES);
