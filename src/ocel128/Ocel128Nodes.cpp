#include "ocel128/Ocel128Nodes.hpp"

namespace ocel128::nodes {

// The sensor has no spikes: its DVS events alone go to the visualiser, as source 0.
const graph::FilterNodeRegistration filterNodes = Nodes::file(
    "Ocel128", {.toVantor = graph::nodes::dvsToVantorConverter<Family::OutputEvent, Family::DvsOutputEvent>});

} // namespace ocel128::nodes
