/*
 * Pairs each catalogue name with the factory that makes its node.
 */
#include "camera/CameraNodes.hpp"

namespace camera {

using camera::event::DvsEvent;
using namespace graph::nodes;

// The converter needs its own factory because its node wraps a function; the others are
// default-constructed.
const graph::FilterNodeRegistration filterNodes{
    {"CameraToVantorConverter", cameraToVantorConverter},
    {"DvsEventCrop", defaultConstructibleFilter<EventCropNode<DvsEvent>>},
    {"DvsEventDecimate", defaultConstructibleFilter<EventDecimateNode<DvsEvent>>},
    {"DvsEventRescale", defaultConstructibleFilter<EventRescaleNode<DvsEvent>>},
};

} // namespace camera
