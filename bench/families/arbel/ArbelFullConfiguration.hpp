/*
 * Builds one arbel configuration that fills the input, reservoir, readout and debug sections
 * together. The weights follow fixed arithmetic patterns, so each run works on identical data.
 * Each matrix is sized before its values are written by flat index, and each neuron vector before
 * its entries are touched.
 */
#pragma once
// A full-size arbel configuration: every limit reached (16 x 998 input weights on both
// synapses, 998 reservoir neurons with 32000 connections, 8 output neurons, aliasing,
// every monitor, the network state cleared).
#include <cstdint>

#include "arbel/Configuration.hpp"

namespace arbelbench {

inline const arbel::configuration::ArbelConfiguration& populated()
{
    // The lambda runs on the first call only; later calls return a reference to the same object.
    static const arbel::configuration::ArbelConfiguration configuration = [] {
        using namespace arbel::configuration;
        constexpr std::uint64_t n = 998, m = 8, inputs = 16;
        ArbelConfiguration c;
        c.operation_mode = arbel::OperationMode::AcceleratedTime;
        c.synapse2_enable = true;
        c.clear_network_state = true;
        c.input.weights = Matrix{inputs, n};
        c.input.syn2_weights = Matrix{inputs, n};
        for (std::size_t k = 0; k < c.input.weights.values.size(); ++k) {
            // The subtraction wraps in unsigned arithmetic and the cast brings it back into range:
            // k = 0 gives -127, k = 254 gives 127.
            c.input.weights.values[k] = static_cast<std::int8_t>(k % 255 - 127);
            c.input.syn2_weights.values[k] = static_cast<std::int8_t>(k % 7 - 3);
        }
        c.reservoir.weights = Matrix{n, n};
        c.reservoir.syn2_weights = Matrix{n, n};
        // 32000 connections: 32 or 33 per row, spread over the columns.
        std::size_t connections = 0;
        // The first 64 rows take the extra connection: 64 x 33 + 934 x 32 = 32000 exactly.
        for (std::uint64_t i = 0; i < n && connections < 32000; ++i)
            for (std::uint64_t k = 0; k < (i < 64 ? 33 : 32) && connections < 32000; ++k, ++connections) {
                // The offset from i runs from 1 (k = 0) to 993 (k = 32), below n, so a row never
                // connects to itself or hits a column twice.
                const std::uint64_t j = (i + 1 + k * 31) % n;
                c.reservoir.weights.values[i * n + j] = static_cast<std::int8_t>(1 + k);
                c.reservoir.syn2_weights.values[i * n + j] = static_cast<std::int8_t>(-1 - int(k));
            }
        c.reservoir.neurons.resize(n);
        c.reservoir.aliasing = true;
        // Pairs each even neuron with the next odd one, up to 996 with 997; an odd n would send
        // the last target out of range.
        for (std::uint16_t i = 0; i < n; i += 2) c.reservoir.neurons[i].alias_target = static_cast<std::uint16_t>(i + 1);
        c.readout.weights = Matrix{n, m};
        for (std::size_t k = 0; k < c.readout.weights.values.size(); ++k)
            c.readout.weights.values[k] = static_cast<std::int8_t>(k % 100);
        c.readout.neurons.resize(m);
        c.debug.monitor_neuron_v_mem = NeuronRange(0, n + m);
        c.debug.monitor_neuron_i_syn = NeuronRange(0, n + m);
        c.debug.monitor_neuron_i_syn2 = NeuronRange(0, n);
        c.debug.monitor_neuron_spike = NeuronRange(0, n);
        return c;
    }();
    return configuration;
}

} // namespace arbelbench
