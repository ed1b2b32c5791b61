#include "arbel/NeuronStateSink.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

#include "graph/Drain.hpp"

namespace arbel {

namespace {

// Series of a monitor range: as many as the range covers up to the layer's end, none for
// a range that is absent or starts past it.
std::size_t seriesCount(const std::optional<configuration::NeuronRange>& range, std::uint64_t layerEnd)
{
    if (!range || range->neuron_id >= layerEnd) return 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(range->length, layerEnd - range->neuron_id));
}

} // namespace

void NeuronStateSinkNode::reset()
{
    while (inputChannel->tryReceive()) {
    }
    for (auto* list : {&reservoirVMem, &reservoirISyn, &reservoirISyn2, &reservoirSpike, &outputVMem, &outputSpike})
        for (auto& series : *list) series.clear();
    lastTimestamp.reset();
}

void NeuronStateSinkNode::setConfiguration(const configuration::ArbelConfiguration& c)
{
    const auto reservoir = configuration::getReservoirNeuronCount(c.reservoir);
    const auto output = configuration::getOutputNeuronCount(c.readout);
    reset();
    reservoirVMem.resize(seriesCount(c.debug.monitor_neuron_v_mem, reservoir + output));
    reservoirISyn.resize(seriesCount(c.debug.monitor_neuron_i_syn, reservoir + output));
    reservoirISyn2.resize(seriesCount(c.debug.monitor_neuron_i_syn2, reservoir));
    reservoirSpike.resize(seriesCount(c.debug.monitor_neuron_spike, reservoir));
    outputVMem.resize(static_cast<std::size_t>(output));
    outputSpike.resize(static_cast<std::size_t>(output));
    configuration = c;
}

void NeuronStateSinkNode::read()
{
    graph::nodes::detail::drainWaiting(*inputChannel, [&](const auto& batch) {
        for (const auto& e : *batch) file(e);
    });
}

#define ARBEL_DETAIL_GETTER(NAME, SERIES)                                                              \
    NeuronStateSinkNode::Series NeuronStateSinkNode::NAME()                                            \
    {                                                                                                  \
        read();                                                                                        \
        return SERIES;                                                                                 \
    }
ARBEL_DETAIL_GETTER(getReservoirVMem, reservoirVMem)
ARBEL_DETAIL_GETTER(getReservoirISyn, reservoirISyn)
ARBEL_DETAIL_GETTER(getReservoirISyn2, reservoirISyn2)
ARBEL_DETAIL_GETTER(getReservoirSpike, reservoirSpike)
ARBEL_DETAIL_GETTER(getOutputVMem, outputVMem)
ARBEL_DETAIL_GETTER(getOutputSpike, outputSpike)
#undef ARBEL_DETAIL_GETTER

void NeuronStateSinkNode::file(const event::OutputEvent& e)
{
    const auto& debug = configuration.debug;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, event::Spike>) fileSpike(v);
            else if constexpr (std::is_same_v<T, event::Readout>) fileReadout(v);
            else if constexpr (std::is_same_v<T, event::MembranePotential>)
                fileState(debug.monitor_neuron_v_mem, reservoirVMem, v.neuronId, v.value);
            else if constexpr (std::is_same_v<T, event::SynapticCurrent>)
                fileState(debug.monitor_neuron_i_syn, reservoirISyn, v.neuronId, v.value);
            else if constexpr (std::is_same_v<T, event::ReservoirSynapticCurrent2>)
                fileState(debug.monitor_neuron_i_syn2, reservoirISyn2, v.neuronId, v.value);
            else if constexpr (std::is_same_v<T, event::ReservoirSpike>)
                fileState(debug.monitor_neuron_spike, reservoirSpike, v.neuronId, static_cast<std::int16_t>(v.count));
        },
        e);
}

// A spike with a newer timestamp opens a step on every spike series; an equal or older
// one counts into the current step.
void NeuronStateSinkNode::fileSpike(const event::Spike& spike)
{
    if (!lastTimestamp || *lastTimestamp < spike.timestamp) {
        lastTimestamp = spike.timestamp;
        for (auto& series : outputSpike) series.push_back(0);
    }
    if (spike.neuronId >= outputSpike.size()) {
        throw std::out_of_range("NeuronStateSinkNode: a spike of output neuron " + std::to_string(spike.neuronId) +
                                " with " + std::to_string(outputSpike.size()) + " output neurons configured");
    }
    auto& series = outputSpike[spike.neuronId];
    if (series.empty()) series.push_back(0);
    series.back() = static_cast<std::int16_t>(series.back() + 1);
}

// Closes the step: one potential per output neuron (0 for a neuron the readout has no
// value for), and every spike series as long as its potential series.
void NeuronStateSinkNode::fileReadout(const event::Readout& readout)
{
    lastTimestamp = readout.timestamp;
    for (std::size_t b = 0; b < outputVMem.size(); ++b) {
        outputVMem[b].push_back(b < readout.neuron_values.size() ? readout.neuron_values[b] : std::int16_t{0});
        if (b < outputSpike.size()) outputSpike[b].resize(outputVMem[b].size(), 0);
    }
}

// A state outside its range, or of an absent range, is not monitored.
void NeuronStateSinkNode::fileState(const std::optional<configuration::NeuronRange>& range, Series& series,
                                    std::uint16_t neuronId, std::int16_t value)
{
    if (!range) return;
    // Unsigned: an id below the range gives a huge offset.
    const auto d = static_cast<std::size_t>(neuronId) - static_cast<std::size_t>(range->neuron_id);
    if (d < series.size()) series[d].push_back(value);
}

} // namespace arbel
