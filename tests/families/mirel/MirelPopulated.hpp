#pragma once
// A mirel configuration that fills every layer's weight and neuron memory exactly and
// passes validation: layer i has 4 x 4 kernels, padding 1 and inputs of 65 x 65 giving
// 64 x 64 outputs, with the feature counts that its two memories take (606,288 memory
// writes in all). No route is enabled, so the layers stand alone. Any configuration of the
// design has this shape: the fennic benchmarks build theirs here too.
#include <cstdint>

#include "mirel/Configuration.hpp"

namespace mireltest {

template <class Configuration = mirel::configuration::MirelConfiguration>
Configuration populatedConfiguration()
{
    // (input features, output features) per layer: weights I * O * 16 and neurons O * 64 * 64
    // equal the layer's two memory sizes.
    constexpr std::uint16_t features[9][2] = {{64, 16},  {64, 16},   {64, 16}, {256, 8}, {256, 8},
                                              {1024, 4}, {1024, 4}, {256, 4}, {256, 4}};
    Configuration configuration;
    for (int i = 0; i < 9; ++i) {
        auto& layer = configuration.cnn_layers[i];
        auto& d = layer.dimensions;
        d.input_shape = {features[i][0], {65, 65}};
        d.output_shape = {features[i][1], {64, 64}};
        d.kernel_size = 4;
        d.padding = {1, 1};
        layer.threshold_high = static_cast<std::int16_t>(100 + i);
        layer.threshold_low = static_cast<std::int16_t>(-100 - i);
        layer.weights = util::tensor::Array4Int8(d.getWeightsArrayDimensions());
        layer.weights_kill_bit = util::tensor::Array4Bool(d.getWeightsArrayDimensions());
        layer.biases = util::tensor::Array1Int16(d.getBiasesArrayDimensions());
        layer.biases_kill_bit = util::tensor::Array1Bool(d.getBiasesArrayDimensions());
        layer.neurons_initial_value = util::tensor::Array3Int16(d.getNeuronStatesArrayDimensions());
        layer.neurons_value_kill_bit = util::tensor::Array3Bool(d.getNeuronStatesArrayDimensions());
        for (std::size_t k = 0; k < layer.weights.values.size(); ++k) {
            layer.weights.values[k] = static_cast<std::int8_t>(k * 7 + i);
            layer.weights_kill_bit.values[k] = k % 5 == 0;
        }
        for (std::size_t k = 0; k < layer.biases.values.size(); ++k)
            layer.biases.values[k] = static_cast<std::int16_t>(k * 300 - 1000);
        for (std::size_t k = 0; k < layer.neurons_initial_value.values.size(); ++k) {
            layer.neurons_initial_value.values[k] = static_cast<std::int16_t>(k * 13);
            layer.neurons_value_kill_bit.values[k] = k % 3 == 0;
        }
    }
    return configuration;
}

} // namespace mireltest
