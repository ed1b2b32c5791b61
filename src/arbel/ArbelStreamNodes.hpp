#pragma once
// The arbel chip's output spikes as the visualiser's events, for a device server's
// stream graph: the named node "ArbelSpikeToVantorConverter" (ArbelStreamNodes.cpp).
#include <memory>
#include <vector>

#include "arbel/Event.hpp"
#include "graph/EventFilterGraph.hpp"
#include "iris/FilterInterface.hpp"
#include "vantor/Event.hpp"

namespace arbel {

GRAPH_LINK_FILTER_NODES(streamNodes);

// Each output spike as one visualiser event: neuron n at x = n on row 0, the chip's
// timestamp kept; everything else the chip says is left out.
void appendSpikesAsVantor(const std::shared_ptr<std::vector<event::OutputEvent>>& in, std::vector<vantor::Event>& out);
std::unique_ptr<iris::NodeInterface> spikeToVantorConverter();

} // namespace arbel
