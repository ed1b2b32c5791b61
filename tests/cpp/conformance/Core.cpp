// The core's lists, in one unit: each unit of the suite pays for its headers once.
#include "ConformanceSuite.hpp"
#include "camera/CameraTypes.hpp"
#include "device/DeviceTypes.hpp"
#include "graph/GraphTypes.hpp"
#include "kestrum/node/KestrumTypes.hpp"
#include "util/UtilTypes.hpp"

KESTRUM_CONFORMANCE(Kestrum, KESTRUM_TYPES);
KESTRUM_CONFORMANCE(Util, UTIL_TYPES);
KESTRUM_CONFORMANCE(Device, DEVICE_TYPES);
KESTRUM_CONFORMANCE(Camera, CAMERA_TYPES);
KESTRUM_CONFORMANCE(Graph, GRAPH_TYPES);
