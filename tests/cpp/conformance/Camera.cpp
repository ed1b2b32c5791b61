/*
 * Instantiates the typed conformance suite for CAMERA_TYPES, with Camera prefixing the tests.
 */
#include "ConformanceSuite.hpp"
#include "camera/CameraTypes.hpp"

KESTRUM_CONFORMANCE(Camera, CAMERA_TYPES);
