#pragma once
// The mirel2 configuration the CNN pair's suites and mirel2's tests, servers and
// benchmarks run on.
#include <array>
#include <cstdint>

#include "mirel2/Configuration.hpp"

namespace fixtures {

// A valid configuration with every layer in use and every tensor filled: the DVS layer
// (128 x 128, two polarity features) feeds layer 0, each layer feeds the next, and the
// weight and neuron memories of several layers are full. Tensor values and kill bits
// follow the element's position, so every element differs from its neighbours.
inline mirel2::configuration::MirelConfiguration populatedMirel2Configuration()
{
    using namespace mirel2::configuration;
    struct Shape {
        std::uint16_t in;
        std::uint8_t inSize;
        std::uint16_t out;
        std::uint8_t kernel, padding, stride, pooling; // pooling towards the next layer
    };
    // Output size (in - kernel + 2 * padding) / stride + 1; the next layer's input size
    // is that divided by the pooling.
    constexpr std::array<Shape, 9> shapes{{{2, 128, 16, 3, 1, 2, 2},
                                           {16, 32, 32, 3, 1, 1, 2},
                                           {32, 16, 32, 3, 1, 1, 2},
                                           {32, 8, 64, 3, 1, 1, 1},
                                           {64, 8, 32, 3, 1, 1, 1},
                                           {32, 8, 128, 3, 1, 1, 2},
                                           {128, 4, 32, 3, 1, 1, 1},
                                           {32, 4, 16, 3, 1, 1, 1},
                                           {16, 4, 10, 4, 0, 1, 1}}};
    MirelConfiguration configuration;
    configuration.dvs_layer.destinations[0] = DvsLayerDestination{true, 0};
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const Shape& s = shapes[i];
        const auto outSize = static_cast<std::uint8_t>((s.inSize - s.kernel + 2 * s.padding) / s.stride + 1);
        CnnLayerConfig& layer = configuration.cnn_layers[i];
        auto& d = layer.dimensions;
        d.padding = {s.padding, s.padding};
        d.stride = {s.stride, s.stride};
        d.kernel_size = s.kernel;
        d.input_shape = IOShape{s.in, {s.inSize, s.inSize}};
        d.output_shape = IOShape{s.out, {outSize, outSize}};
        if (i + 1 < shapes.size()) layer.destinations[0] = CnnLayerDestination{static_cast<std::uint8_t>(i + 1), true, 0, s.pooling};
        layer.threshold_high = static_cast<std::int16_t>(100 + i);
        layer.threshold_low = static_cast<std::int16_t>(-100 - static_cast<int>(i));
        layer.leak_enable = i % 2 == 0;

        const auto w = d.getWeightsArrayDimensions();
        layer.weights = util::tensor::Array4Int8(w);
        layer.weights_kill_bit = util::tensor::Array4Bool(w);
        for (std::size_t k = 0; k < layer.weights.values.size(); ++k) {
            layer.weights.values[k] = static_cast<std::int8_t>((k * 37 + i) % 255 - 127);
            layer.weights_kill_bit.values[k] = k % 7 == 3;
        }
        const auto b = d.getBiasesArrayDimensions();
        layer.biases = util::tensor::Array1Int16(b);
        layer.biases_kill_bit = util::tensor::Array1Bool(b);
        for (std::size_t k = 0; k < layer.biases.values.size(); ++k) {
            layer.biases.values[k] = static_cast<std::int16_t>(k * 301 % 20000) - 10000;
            layer.biases_kill_bit.values[k] = k % 5 == 1;
        }
        const auto n = d.getNeuronStatesArrayDimensions();
        layer.neurons_initial_value = util::tensor::Array3Int16(n);
        layer.neurons_value_kill_bit = util::tensor::Array3Bool(n);
        for (std::size_t k = 0; k < layer.neurons_initial_value.values.size(); ++k) {
            layer.neurons_initial_value.values[k] = static_cast<std::int16_t>(k * 13 % 4000) - 2000;
            layer.neurons_value_kill_bit.values[k] = k % 11 == 0;
        }
    }
    configuration.readout.threshold = 512;
    configuration.factory_config.neurons[3].clock_delay = 2;
    configuration.debug_config.cnn_layers_config[4].leak_bist_read_timing = 3;
    return configuration;
}

} // namespace fixtures
