// Camera events and the graph nodes that carry them.
#include "camera/CameraTypes.hpp"
#include "kestrum/python/BindingUnit.hpp"
#include "kestrum/python/Serve.hpp"

KESTRUM_BIND_TYPES(CAMERA_TYPES);
// Placed by its registered name, not by the namespace it lives in.
KESTRUM_BIND_FREE_FUNCTION(graph::nodes::detail::rescalingCoefficient, &graph::nodes::rescalingCoefficient);
