#pragma once
// The device-server node and the device controller it serves, as Python sees them.
#include "deviceserver/DeviceController.hpp"
#include "deviceserver/OstrelNode.hpp"
#include "kestrum/node/TypeList.hpp"

// The controller lives in the server's store: Python reaches it as a proxy only.
#define DEVICE_SERVER_TYPES(X)                                                                         \
    X(both, OstrelNode)                                                                                \
    X(remote, device::DeviceController)

KESTRUM_DECLARE_TYPES(DEVICE_SERVER_TYPES);
