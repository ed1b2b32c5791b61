#include "mirel2/Mirel2Nodes.hpp"

namespace mirel2::nodes {

const graph::FilterNodeRegistration filterNodes{
    {"Mirel2MemberSelect", Nodes::memberSelect},
    // Spikes (source 0) and DVS events (source 1) for the visualiser; the rest is dropped.
    {"Mirel2DvsToVantorConverter", Nodes::toVantor},
    // A camera's events into the chip's DVS input.
    {"cameraToMirel2Input", Nodes::cameraToInput},
};

} // namespace mirel2::nodes
