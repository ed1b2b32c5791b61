#pragma once
// Mirel2b configurations for the CNN pair's suites and mirel2b's tests, test server and
// benchmarks: a valid one with every part away from its defaults and every tensor filled,
// and the largest one the chip's memory tables allow.
#include <array>
#include <cstdint>

#include "mirel2b/Configuration.hpp"

namespace fixtures {

namespace detail {
struct LayerShape {
    std::uint16_t in;
    std::uint8_t inSize;
    std::uint16_t out;
    std::uint8_t kernel, padding, stride;
};

// Sizes the layer to the shape (output size from the input) and fills its tensors so
// that every element differs from its neighbours.
inline void shapeLayer(mirel2b::configuration::CnnLayerConfig& layer, const LayerShape& s, std::size_t seed)
{
    using namespace util::tensor;
    const auto outSize = static_cast<std::uint8_t>((s.inSize - s.kernel + 2 * s.padding) / s.stride + 1);
    auto& d = layer.dimensions;
    d.padding = {s.padding, s.padding};
    d.stride = {s.stride, s.stride};
    d.kernel_size = s.kernel;
    d.input_shape = {s.in, {s.inSize, s.inSize}};
    d.output_shape = {s.out, {outSize, outSize}};
    layer.weights = Array4Int8(d.getWeightsArrayDimensions());
    layer.weights_kill_bit = Array4Bool(d.getWeightsArrayDimensions());
    for (std::size_t k = 0; k < layer.weights.values.size(); ++k) {
        layer.weights.values[k] = static_cast<std::int8_t>((k * 31 + seed) % 255 - 127);
        layer.weights_kill_bit.values[k] = k % 5 == 2;
    }
    layer.biases = Array1Int16(d.getBiasesArrayDimensions());
    layer.biases_kill_bit = Array1Bool(d.getBiasesArrayDimensions());
    for (std::size_t k = 0; k < layer.biases.values.size(); ++k) {
        layer.biases.values[k] = static_cast<std::int16_t>(static_cast<int>(k * 211 % 30000) - 15000);
        layer.biases_kill_bit.values[k] = k % 3 == 1;
    }
    layer.neurons_initial_value = Array3Int16(d.getNeuronStatesArrayDimensions());
    layer.neurons_value_kill_bit = Array3Bool(d.getNeuronStatesArrayDimensions());
    for (std::size_t k = 0; k < layer.neurons_initial_value.values.size(); ++k) {
        layer.neurons_initial_value.values[k] = static_cast<std::int16_t>(static_cast<int>(k * 17 % 6000) - 3000);
        layer.neurons_value_kill_bit.values[k] = k % 13 == 0;
    }
}
} // namespace detail

// Valid, with every layer in use: the DVS (128 x 128 pooled by 2, two polarity features)
// feeds layer 0, each layer feeds the next with pooling, and every record of the factory
// and debug settings, the DVS-filter parts included, holds values of its own.
inline mirel2b::configuration::MirelConfiguration populatedMirel2bConfiguration()
{
    using namespace mirel2b::configuration;
    // Input features, input size, output features, kernel, padding, stride; the pooling
    // towards the next layer makes its input size.
    constexpr std::array<detail::LayerShape, 9> shapes{{{2, 64, 16, 3, 1, 1},
                                                        {16, 32, 32, 3, 1, 1},
                                                        {32, 16, 32, 3, 1, 1},
                                                        {32, 8, 64, 3, 1, 1},
                                                        {64, 8, 32, 3, 1, 1},
                                                        {32, 8, 128, 3, 1, 1},
                                                        {128, 4, 32, 3, 1, 1},
                                                        {32, 4, 16, 3, 1, 1},
                                                        {16, 4, 10, 4, 0, 1}}};
    constexpr std::array<std::uint8_t, 8> pooling{2, 2, 2, 1, 1, 2, 1, 1};
    MirelConfiguration c;
    c.dvs_layer.destinations[0] = DvsLayerDestination{true, 0};
    c.dvs_layer.pooling = {2, 2};
    c.dvs_layer.monitor_enable = true;
    c.dvs_layer.mirror = {true, false};
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        CnnLayerConfig& layer = c.cnn_layers[i];
        detail::shapeLayer(layer, shapes[i], i);
        if (i + 1 < shapes.size())
            layer.destinations[0] = CnnLayerDestination{static_cast<std::uint8_t>(i + 1), true, 0, pooling[i]};
        layer.destinations[1] = CnnLayerDestination{static_cast<std::uint8_t>(8 - i), false, 5, 4};
        layer.threshold_high = static_cast<std::int16_t>(200 + i);
        layer.threshold_low = static_cast<std::int16_t>(-200 - static_cast<int>(i));
        layer.leak_enable = i % 2 == 1;
        layer.return_to_zero = i % 3 == 0;
        layer.monitor_enable = i == 4;
        c.factory_config.cnn_layers[i].leak = {static_cast<std::uint8_t>(10 + i), 20, 2};
        c.factory_config.cnn_layers[i].enable_neuron_skip_memory_defect = i % 2 == 0;
        c.debug_config.cnn_layers_config[i].kernel_bist_read_timing = static_cast<std::uint8_t>(i % 4);
    }
    c.dvs_filter = DvsFilterConfig{false, 300, {5, 2}};
    c.readout = ReadoutConfig{1000, true, false, 2, true, 1};
    for (std::size_t k = 0; k < c.factory_config.neurons.size(); ++k)
        c.factory_config.neurons[k] = NeuronConfig{static_cast<std::uint8_t>(k % 8), static_cast<std::uint8_t>(7 - k % 8)};
    c.factory_config.out_data_request_delay = 20;
    c.factory_config.out_num_channels = 3;
    c.factory_config.dvs.current_control_p7 = 12;
    c.factory_config.dvs.current_out1 = 40;
    c.factory_config.dvs_filter = DvsFilterFactoryConfig{30, 2, 40, true};
    c.debug_config.dvs.dig_sensor_test = 7;
    c.debug_config.dvs.sensor_sel_pulse = true;
    c.debug_config.input_interface.router_scan_chain_enable = true;
    c.debug_config.readout.readout_scan_en = true;
    c.debug_config.dvs_filter = DvsFilterDebugConfig{true, 12};
    return c;
}

// Valid, every layer alone (no routes) and as large as its weight and neuron memories
// allow: every memory entry written once, about 607,000 events in all.
inline mirel2b::configuration::MirelConfiguration largestMirel2bConfiguration()
{
    using namespace mirel2b::configuration;
    // Weights in x out x kernel^2 and neurons out x 64 x 64 fill each layer's tables.
    constexpr std::array<detail::LayerShape, 9> shapes{{{1024, 64, 16, 1, 0, 1},
                                                        {1024, 64, 16, 1, 0, 1},
                                                        {1024, 64, 16, 1, 0, 1},
                                                        {1024, 65, 8, 2, 0, 1},
                                                        {1024, 65, 8, 2, 0, 1},
                                                        {1024, 67, 4, 4, 0, 1},
                                                        {1024, 67, 4, 4, 0, 1},
                                                        {1024, 65, 4, 2, 0, 1},
                                                        {1024, 65, 4, 2, 0, 1}}};
    MirelConfiguration c;
    for (std::size_t i = 0; i < shapes.size(); ++i) detail::shapeLayer(c.cnn_layers[i], shapes[i], i);
    return c;
}

} // namespace fixtures
