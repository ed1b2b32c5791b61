/*
 * Applies the shared conformance checks to DEVICE_SERVER_TYPES, prefixed DeviceServer.
 */
#include "ConformanceSuite.hpp"
#include "deviceserver/DeviceServerTypes.hpp"

KESTRUM_CONFORMANCE(DeviceServer, DEVICE_SERVER_TYPES);
