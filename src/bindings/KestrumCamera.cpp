// Camera events and the graph nodes that carry them.
#include "camera/CameraTypes.hpp"
#include "kestrum/python/BindingUnit.hpp"
#include "kestrum/python/Serve.hpp"

KESTRUM_BIND_TYPES(CAMERA_TYPES);
// Placed by its registered name, not by the namespace it lives in.
KESTRUM_BIND_FREE_FUNCTION(graph::nodes::detail::rescalingCoefficient, &graph::nodes::rescalingCoefficient, "a",
                           "b", "c", "d");

KESTRUM_SUBMODULE_DOC("camera",
                      "The iniVation event cameras' events (camera.event).");
KESTRUM_SUBMODULE_DOC("camera::event",
                      "DvsEvent, the event of an iniVation camera: where, when and which polarity.");
KESTRUM_SUBMODULE_DOC("graph::nodes::detail",
                      "rescaling_coefficient, the pair of divisors that a rescale node takes.");
