#include "ocel128/Ocel128Nodes.hpp"

#include "chip/NodeRows.hpp"

namespace ocel128::nodes {

// The sensor has no spikes: its DVS events alone go to the visualiser, as source 0.
const graph::FilterNodeRegistration filterNodes = chip::fileNodes(
    "Ocel128", {.toVantor = graph::nodes::dvsToVantorConverter<Family::OutputEvent, Family::DvsOutputEvent>});

} // namespace ocel128::nodes
