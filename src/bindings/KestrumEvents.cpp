// Camera events and the graph nodes that carry them.
#include "bindings/NodeInvokers.hpp"
#include "camera/event/DvsEvent.hpp"
#include "graph/BufferSinkNode.hpp"
#include "graph/CameraEventNodes.hpp"
#include "graph/EventCounterSink.hpp"
#include "graph/SourceNode.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPE(camera::event::DvsEvent);
// A camera's source node is reached only in the process that reads the camera.
KESTRUM_BIND_REMOTE_TYPE(graph::nodes::BasicSourceNode<camera::event::DvsEvent>);
KESTRUM_BIND_TYPE(graph::nodes::EventCounterSink<camera::event::DvsEvent>);
KESTRUM_BIND_LOCAL_TYPE(graph::nodes::BufferSinkNode<camera::event::DvsEvent>);
KESTRUM_BIND_LOCAL_TYPE(graph::nodes::EventCropNode<camera::event::DvsEvent>);
KESTRUM_BIND_LOCAL_TYPE(graph::nodes::EventDecimateNode<camera::event::DvsEvent>);
// Placed by its registered name, not by the namespace it lives in.
KESTRUM_BIND_FREE_FUNCTION(graph::nodes::detail::rescalingCoefficient, &graph::nodes::rescalingCoefficient);
KESTRUM_BIND_LOCAL_TYPE(graph::nodes::EventRescaleNode<camera::event::DvsEvent>);
