/*
 * Turns batches of chip output into visualiser events through a filter node registered by name.
 */
#include "arbel/ArbelStreamNodes.hpp"

#include <variant>

#include "graph/FunctionFilter.hpp"

namespace arbel {

// Appends without clearing out, so earlier events stay in front. The pointer in must not be null.
void appendSpikesAsVantor(const std::shared_ptr<std::vector<event::OutputEvent>>& in, std::vector<vantor::Event>& out)
{
    // An upper bound: events other than spikes add nothing.
    out.reserve(out.size() + in->size());
    for (const auto& e : *in)
        if (const auto* spike = std::get_if<event::Spike>(&e))
            out.emplace_back(0, 0, spike->neuronId, 0, spike->timestamp, 0);
}

std::unique_ptr<iris::NodeInterface> spikeToVantorConverter()
{
    return std::make_unique<graph::nodes::FunctionFilter<std::shared_ptr<std::vector<event::OutputEvent>>,
                                                         std::shared_ptr<std::vector<vantor::Event>>>>(
        appendSpikesAsVantor);
}

const graph::FilterNodeRegistration streamNodes{
    {"ArbelSpikeToVantorConverter", spikeToVantorConverter},
};

} // namespace arbel
