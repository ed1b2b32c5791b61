#include "mirel/MirelNodes.hpp"

#include "camera/CameraNodes.hpp"
#include "graph/EventConverters.hpp"

namespace mirel::nodes {

std::uint64_t cameraEventsOutOfRange()
{
    return graph::nodes::cameraEventsOutOfRange<event::InputEvent, Family::sensorSize>();
}

const graph::FilterNodeRegistration filterNodes{
    {"MirelMemberSelect", Nodes::memberSelect},
    // Every batch passed on as it came.
    {"MirelForward", graph::nodes::forward<event::OutputEvent>},
    // DVS events for the visualiser; the rest is dropped.
    {"MirelDvsToVantorConverter", graph::nodes::dvsToVantorConverter<event::OutputEvent, event::DvsEvent>},
    // A camera's events as router events into the chip's sensor layer; pixels the
    // sensor does not have are dropped, not wrapped onto others.
    {"cameraToMirelInput", graph::nodes::cameraToChipInputConverter<event::InputEvent, Family::sensorSize>},
    {"Davis346Center128ToMirelInput", graph::nodes::davis346Center128ToChipInputConverter<event::InputEvent>},
    {"MirelEventTypeFilter_OutputEvents", Nodes::typeFilter},
};

} // namespace mirel::nodes
