/*
 * Instantiates the node library's templates for the types DEVICE_SERVER_TYPES lists.
 */
#include "deviceserver/DeviceServerTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(DEVICE_SERVER_TYPES);
