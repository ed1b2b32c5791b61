#pragma once
// What the suites of the design's shared code use, over any family's tag: the records by
// their design names (declared here, so that a family's own names brought in by a
// neighbouring test file never clash with them), and layers of a given geometry.
#include <cstdint>

#include "chip/mireldesign/ConfigRecords.hpp"
#include "chip/mireldesign/EventRecords.hpp"

namespace designtest {

namespace design = chip::mireldesign;

template <class Tag>
using Configuration = design::configuration::Configuration<Tag>;
template <class Tag>
using ProbePoints = design::configuration::ProbePoints<Tag>;
template <class Tag>
using IOShape = design::configuration::IOShape<Tag>;
template <class Tag>
using CNNLayerDimensions = design::configuration::CNNLayerDimensions<Tag>;
template <class Tag>
using CNNLayerDestination = design::configuration::CNNLayerDestination<Tag>;
template <class Tag>
using CNNLayerConfig = design::configuration::CNNLayerConfig<Tag>;
template <class Tag>
using DVSLayerDestination = design::configuration::DVSLayerDestination<Tag>;
template <class Tag>
using DVSLayerConfig = design::configuration::DVSLayerConfig<Tag>;
template <class Tag>
using ReadoutConfig = design::configuration::ReadoutConfig<Tag>;
template <class Tag>
using CNNLayerFactorySettings = design::configuration::CNNLayerFactorySettings<Tag>;
template <class Tag>
using FactorySettings = design::configuration::FactorySettings<Tag>;
template <class Tag>
using CNNLayerDebugConfig = design::configuration::CNNLayerDebugConfig<Tag>;
template <class Tag>
using DebugConfig = design::configuration::DebugConfig<Tag>;

// A layer of this geometry whose tensors have the shapes it calls for.
template <class Tag>
CNNLayerConfig<Tag> shapedLayer(std::uint16_t in, std::uint8_t inSize, std::uint16_t out, std::uint8_t outSize,
                                std::uint8_t kernel, std::uint8_t padding = 0, std::uint8_t stride = 1)
{
    CNNLayerConfig<Tag> layer;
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

} // namespace designtest
