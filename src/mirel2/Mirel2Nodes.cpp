#include "mirel2/Mirel2Nodes.hpp"

#include "camera/CameraNodes.hpp"
#include "graph/EventConverters.hpp"
#include "graph/FunctionFilter.hpp"

namespace mirel2::nodes {

using namespace graph::nodes;

const graph::FilterNodeRegistration filterNodes{
    {"Mirel2MemberSelect", defaultConstructibleFilter<MemberSelectNode>},
    // Spikes (source 0) and DVS events (source 1) for the visualiser; the rest is dropped.
    {"Mirel2DvsToVantorConverter", mirel2OutputEventToDvsVantorConverter<event::OutputEvent>},
    // A camera's events into the chip's DVS input.
    {"cameraToMirel2Input", cameraToMirel2InputConverter<event::InputEvent>},
};

} // namespace mirel2::nodes
