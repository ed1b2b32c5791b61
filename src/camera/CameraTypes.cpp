#include "camera/CameraTypes.hpp"

#include "kestrum/TypeInstances.hpp"

KESTRUM_INSTANTIATE_TYPES(CAMERA_TYPES);
