#pragma once
// Descriptions of found and opened boards, as Python sees them.
#include "device/DeviceInfo.hpp"
#include "kestrum/node/TypeList.hpp"

#define DEVICE_TYPES(X)                                                                                \
    X(both, device::DeviceInfo)                                                                        \
    X(both, device::OpenedDevice)

KESTRUM_DECLARE_TYPES(DEVICE_TYPES);
