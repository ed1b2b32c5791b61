#include "mirel2/Mirel2Nodes.hpp"

#include "chip/NodeRows.hpp"

namespace mirel2::nodes {

// Spikes (source 0) and DVS events (source 1) for the visualiser; a camera's events into
// the chip's DVS input.
const graph::FilterNodeRegistration filterNodes = chip::fileNodes("Mirel2", {
    .memberSelect = Nodes::memberSelect,
    .toVantor = Nodes::toVantor,
    .cameraToInput = Nodes::cameraToInput,
});

} // namespace mirel2::nodes
