#pragma once
// Turns an arbel output stream into one time series per monitored neuron: membrane
// potentials, synaptic currents, second synaptic currents and spike counts of the
// configured monitor ranges, and the output neurons' membrane potentials and spike
// counts per time step. It has no thread: batches wait in its input channel until a
// getter takes them in, on the caller's thread. Calls on one node must not overlap.
//
// Element t of an output neuron's potentials and of its spike counts belong to the same
// step: a readout gives every output neuron one potential and makes its spike series
// exactly as long; a spike with a newer timestamp opens the next step on every spike
// series.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "arbel/Configuration.hpp"
#include "arbel/Event.hpp"
#include "graph/NodeDeclarations.hpp"
#include "graph/SinkNode.hpp"

namespace arbel {

class NeuronStateSinkNode : public graph::nodes::SinkNode<std::shared_ptr<std::vector<event::OutputEvent>>> {
public:
    using Series = std::vector<std::vector<std::int16_t>>;

    NeuronStateSinkNode() = default;

    // Nothing to do until a getter runs.
    void apply() override {}
    bool hasWork() const override { return false; }

    // Drops what waits in the channel and empties every series, keeping their number.
    void reset();
    // Sizes the series for the configuration's monitor ranges and output layer, after a
    // reset; later events are filed by its ranges.
    void setConfiguration(const configuration::ArbelConfiguration& configuration);

    // Each takes in what has arrived, then answers a copy. A spike of an output neuron the
    // node has no series for raises std::out_of_range here: the events before it are
    // filed, the rest of its batch is lost, later batches stay for the next call.
    Series getReservoirVMem();
    Series getReservoirISyn();
    Series getReservoirISyn2();
    Series getReservoirSpike();
    Series getOutputVMem();
    Series getOutputSpike();

    // Takes in every batch waiting in the channel, never waiting.
    void read();

private:
    void file(const event::OutputEvent& e);
    void fileSpike(const event::Spike& spike);
    void fileReadout(const event::Readout& readout);
    static void fileState(const std::optional<configuration::NeuronRange>& range, Series& series,
                          std::uint16_t neuronId, std::int16_t value);

    configuration::ArbelConfiguration configuration;
    Series reservoirVMem;
    Series reservoirISyn;
    Series reservoirISyn2;
    Series reservoirSpike;
    std::optional<std::uint32_t> lastTimestamp;
    Series outputVMem;
    Series outputSpike;
};

} // namespace arbel

GRAPH_NODE(arbel::NeuronStateSinkNode, "arbel::NeuronStateSinkNode",
           (kestrum::Constructor<>{}.documented("A node that files the arbel chip's neuron states it takes in as "
                                                "series, once set_configuration sizes them.")),
           KESTRUM_FUNCTION(reset)
               .documented("Drops what waits at the node's input and empties every series."),
           KESTRUM_FUNCTION(setConfiguration, "configuration")
               .documented("Sizes the node's series for this configuration's monitored neurons."),
           KESTRUM_FUNCTION(getReservoirVMem), KESTRUM_FUNCTION(getReservoirISyn),
           KESTRUM_FUNCTION(getReservoirISyn2), KESTRUM_FUNCTION(getReservoirSpike),
           KESTRUM_FUNCTION(getOutputVMem)
               .documented("The output neurons' membrane potentials received, one series per neuron."),
           KESTRUM_FUNCTION(getOutputSpike),
           KESTRUM_NAMED_FUNCTION("getInputChannel", getInput)
               .documented("The node's input, a handle to pass to a source's add_destination."));
