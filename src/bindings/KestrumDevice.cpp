// Device records, the device-server node and the proxy of the device controller.
#include "device/DeviceTypes.hpp"
#include "deviceserver/DeviceServerTypes.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPES(DEVICE_TYPES);
KESTRUM_BIND_TYPES(DEVICE_SERVER_TYPES);

KESTRUM_SUBMODULE_DOC("device",
                      "Descriptions of the boards on USB (DeviceInfo, as the device controller lists them) and of the "
                      "boards open in a device server (OpenedDevice).");
