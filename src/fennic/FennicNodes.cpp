#include "fennic/FennicNodes.hpp"

#include "camera/CameraNodes.hpp"
#include "graph/EventConverters.hpp"

namespace fennic::nodes {

std::uint64_t cameraEventsOutOfRange()
{
    return graph::nodes::cameraEventsOutOfRange<event::InputEvent, Family::sensorSize>();
}

const graph::FilterNodeRegistration filterNodes{
    {"FennicMemberSelect", Nodes::memberSelect},
    // Every batch passed on as it came.
    {"FennicForward", graph::nodes::forward<event::OutputEvent>},
    // DVS events for the visualiser; the rest is dropped.
    {"FennicDvsToVantorConverter", graph::nodes::dvsToVantorConverter<event::OutputEvent, event::DvsEvent>},
    // A camera's events as router events into the chip's sensor layer; pixels the
    // sensor does not have are dropped, not wrapped onto others.
    {"cameraToFennicInput", graph::nodes::cameraToChipInputConverter<event::InputEvent, Family::sensorSize>},
    {"Davis346Center128ToFennicInput", graph::nodes::davis346Center128ToChipInputConverter<event::InputEvent>},
    {"FennicEventTypeFilter_OutputEvents", Nodes::typeFilter},
};

} // namespace fennic::nodes
