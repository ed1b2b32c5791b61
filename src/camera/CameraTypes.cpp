#include "camera/CameraTypes.hpp"

#include "kestrum/node/TypeInstances.hpp"

// Uses the same list as the header's declaration, so both stay in step.
KESTRUM_INSTANTIATE_TYPES(CAMERA_TYPES);
