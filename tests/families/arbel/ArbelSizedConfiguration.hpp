#pragma once
#include <cstdint>

#include "arbel/ArbelConfigurationTypes.hpp"

// N reservoir and M output neurons, every weight 0 except where a test sets it.
inline arbel::configuration::ArbelConfiguration sized(std::uint64_t n, std::uint64_t m, bool synapse2 = false)
{
    arbel::configuration::ArbelConfiguration c;
    c.synapse2_enable = synapse2;
    c.reservoir.weights = arbel::configuration::Matrix{n, n};
    c.reservoir.syn2_weights = arbel::configuration::Matrix{n, n};
    c.reservoir.neurons.resize(n);
    c.readout.weights = arbel::configuration::Matrix{n, m};
    c.readout.neurons.resize(m);
    return c;
}
