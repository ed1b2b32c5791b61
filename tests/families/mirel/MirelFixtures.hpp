#pragma once
// Layers of a given geometry whose tensors have the shapes it calls for.
#include <cstdint>

#include "mirel/Configuration.hpp"

namespace mireltest {

inline mirel::configuration::CNNLayerConfig shapedLayer(std::uint16_t in, std::uint8_t inSize, std::uint16_t out,
                                                        std::uint8_t outSize, std::uint8_t kernel,
                                                        std::uint8_t padding = 0, std::uint8_t stride = 1)
{
    mirel::configuration::CNNLayerConfig layer;
    auto& d = layer.dimensions;
    d.input_shape = {in, {inSize, inSize}};
    d.output_shape = {out, {outSize, outSize}};
    d.kernel_size = kernel;
    d.padding = {padding, padding};
    d.stride = {stride, stride};
    layer.weights = util::tensor::Array4Int8(d.getWeightsArrayDimensions());
    layer.weights_kill_bit = util::tensor::Array4Bool(d.getWeightsArrayDimensions());
    layer.biases = util::tensor::Array1Int16(d.getBiasesArrayDimensions());
    layer.biases_kill_bit = util::tensor::Array1Bool(d.getBiasesArrayDimensions());
    layer.neurons_initial_value = util::tensor::Array3Int16(d.getNeuronStatesArrayDimensions());
    layer.neurons_value_kill_bit = util::tensor::Array3Bool(d.getNeuronStatesArrayDimensions());
    return layer;
}

} // namespace mireltest
