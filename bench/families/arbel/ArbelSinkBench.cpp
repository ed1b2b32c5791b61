// The neuron-state sink filing a stream of the chip's output (aim: 20 M events per second
// or more): batches of monitored membrane potentials, spike counters, output spikes and a
// readout now and then, shared into its channel and taken in by its read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "arbel/ArbelNodes.hpp"
#include "arbel/NeuronStateSink.hpp"

namespace {

using namespace arbel::event;

arbel::configuration::ArbelConfiguration sized(std::uint64_t n, std::uint64_t m)
{
    using namespace arbel::configuration;
    ArbelConfiguration c;
    c.reservoir.weights = Matrix{n, n};
    c.reservoir.syn2_weights = Matrix{n, n};
    c.reservoir.neurons.resize(n);
    c.readout.weights = Matrix{n, m};
    c.readout.neurons.resize(m);
    c.debug.monitor_neuron_v_mem = NeuronRange(0, 256);
    c.debug.monitor_neuron_spike = NeuronRange(0, 256);
    return c;
}

void NeuronStateSinkFiling(benchmark::State& state)
{
    auto batch = std::make_shared<std::vector<OutputEvent>>();
    for (std::uint32_t i = 0; i < 4096; ++i) {
        const auto neuron = static_cast<std::uint16_t>(i % 256);
        switch (i % 4) {
        case 0: batch->emplace_back(MembranePotential{neuron, static_cast<std::int16_t>(i)}); break;
        case 1: batch->emplace_back(ReservoirSpike{neuron, static_cast<std::uint8_t>(i)}); break;
        case 2: batch->emplace_back(Spike{static_cast<std::uint8_t>(i % 8), i / 64}); break;
        default:
            if (i % 512 == 511) batch->emplace_back(Readout{{1, 2, 3, 4, 5, 6, 7, 8}, i / 64});
            else batch->emplace_back(MembranePotential{static_cast<std::uint16_t>(300 + neuron), 0}); // unmonitored
        }
    }
    arbel::nodes::SourceNode source;
    arbel::NeuronStateSinkNode sink;
    source.addDestination(sink.getInput());
    sink.setConfiguration(sized(1000, 8));
    std::uint64_t sent = 0;
    for (auto _ : state) {
        source.send(batch);
        sink.read();
        // The series grow without bound until a reset; keep them small enough to stay in cache.
        if (++sent % 256 == 0) sink.reset();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch->size()));
}
BENCHMARK(NeuronStateSinkFiling);

} // namespace
