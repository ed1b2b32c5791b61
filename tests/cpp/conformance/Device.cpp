/*
 * Instantiates the four conformance tests for each entry of DEVICE_TYPES.
 */
#include "ConformanceSuite.hpp"
#include "device/DeviceTypes.hpp"

KESTRUM_CONFORMANCE(Device, DEVICE_TYPES);
