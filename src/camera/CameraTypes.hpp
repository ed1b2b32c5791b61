#pragma once
// Camera events and the graph nodes that carry them, as Python sees them.
#include "camera/event/DvsEvent.hpp"
#include "graph/BufferSinkNode.hpp"
#include "camera/CameraNodes.hpp"
#include "graph/EventCounterSink.hpp"
#include "graph/SourceNode.hpp"
#include "kestrum/node/TypeList.hpp"

// A camera's source node is reached only in the process that reads the camera.
#define CAMERA_TYPES(X)                                                                                \
    X(both, camera::event::DvsEvent)                                                                   \
    X(remote, graph::nodes::BasicSourceNode<camera::event::DvsEvent>)                                  \
    X(served, graph::nodes::EventCounterSink<camera::event::DvsEvent>)                                 \
    X(local, graph::nodes::BufferSinkNode<camera::event::DvsEvent>)                                    \
    X(local, graph::nodes::EventCropNode<camera::event::DvsEvent>)                                     \
    X(local, graph::nodes::EventDecimateNode<camera::event::DvsEvent>)                                 \
    X(local, graph::nodes::EventRescaleNode<camera::event::DvsEvent>)

KESTRUM_DECLARE_TYPES(CAMERA_TYPES);
