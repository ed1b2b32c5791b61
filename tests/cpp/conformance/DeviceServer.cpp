#include "ConformanceSuite.hpp"
#include "device/DeviceServerTypes.hpp"

KESTRUM_CONFORMANCE(DeviceServer, DEVICE_SERVER_TYPES);
