/*
 * Gives the suites one set of record names for whatever family tag they run with, and builds
 * layers that are ready to use. The aliases only rename the design's templates, while the two
 * builders return fresh objects by value, so a test may alter its copy freely. Both set a layer's
 * dimensions first and size the tensors from them afterwards; a caller that later changes a
 * dimension which a tensor depends on has to resize that tensor itself.
 */
#pragma once
// What the suites of the design's shared code use, over any family's tag: the records by
// their design names (declared here, so that a family's own names brought in by a
// neighbouring test file never clash with them), and layers of a given geometry.
#include <cstdint>

#include "chip/mireldesign/ConfigRecords.hpp"
#include "chip/mireldesign/EventCodec.hpp"
#include "chip/mireldesign/EventRecords.hpp"
#include "chip/mireldesign/Translation.hpp"
#include "chip/mireldesign/Validation.hpp"

namespace designtest {

namespace design = chip::mireldesign;

// An alias template names the very same type as its target, so a record made under these names
// goes straight into the design's functions without conversion.
template <class Tag>
using Codec = design::Codec<Tag>;
template <class Tag>
using Validation = design::Validation<Tag>;
template <class Tag>
using Translation = design::Translation<Tag>;

// Configuration records, from the full configuration down to the parts nested in it; they come
// from the design's configuration namespace.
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
template <class Tag>
using TimingControlSRAM = design::configuration::TimingControlSRAM<Tag>;
template <class Tag>
using NeuronSetup = design::configuration::NeuronSetup<Tag>;
template <class Tag>
using CNNLayerProbePoints = design::configuration::CNNLayerProbePoints<Tag>;
template <class Tag>
using BIST = design::configuration::BIST<Tag>;

// Event records, from a separate namespace of the design. A new event needs its alias here before
// a suite can use it by its short name.
template <class Tag>
using Spike = design::event::Spike<Tag>;
template <class Tag>
using RouterEvent = design::event::RouterEvent<Tag>;
template <class Tag>
using KillSensorPixel = design::event::KillSensorPixel<Tag>;
template <class Tag>
using ResetSensorPixel = design::event::ResetSensorPixel<Tag>;
template <class Tag>
using WriteNeuronValue = design::event::WriteNeuronValue<Tag>;
template <class Tag>
using ReadNeuronValue = design::event::ReadNeuronValue<Tag>;
template <class Tag>
using WriteWeightValue = design::event::WriteWeightValue<Tag>;
template <class Tag>
using ReadWeightValue = design::event::ReadWeightValue<Tag>;
template <class Tag>
using WriteBiasValue = design::event::WriteBiasValue<Tag>;
template <class Tag>
using ReadBiasValue = design::event::ReadBiasValue<Tag>;
template <class Tag>
using WriteRegisterValue = design::event::WriteRegisterValue<Tag>;
template <class Tag>
using ReadRegisterValue = design::event::ReadRegisterValue<Tag>;
template <class Tag>
using WriteMemoryValue = design::event::WriteMemoryValue<Tag>;
template <class Tag>
using ReadMemoryValue = design::event::ReadMemoryValue<Tag>;
template <class Tag>
using ReadProbe = design::event::ReadProbe<Tag>;
template <class Tag>
using DvsEvent = design::event::DvsEvent<Tag>;
template <class Tag>
using InputInterfaceEvent = design::event::InputInterfaceEvent<Tag>;
template <class Tag>
using NeuronValue = design::event::NeuronValue<Tag>;
template <class Tag>
using BiasValue = design::event::BiasValue<Tag>;
template <class Tag>
using WeightValue = design::event::WeightValue<Tag>;
template <class Tag>
using RegisterValue = design::event::RegisterValue<Tag>;
template <class Tag>
using MemoryValue = design::event::MemoryValue<Tag>;
template <class Tag>
using BistValue = design::event::BistValue<Tag>;
template <class Tag>
using ProbeValue = design::event::ProbeValue<Tag>;
template <class Tag>
using ReadoutValue = design::event::ReadoutValue<Tag>;
template <class Tag>
using InputEvent = design::event::InputEvent<Tag>;
template <class Tag>
using OutputEvent = design::event::OutputEvent<Tag>;

// A layer of this geometry whose tensors have the shapes it calls for.
template <class Tag>
CNNLayerConfig<Tag> shapedLayer(std::uint16_t in, std::uint8_t inSize, std::uint16_t out, std::uint8_t outSize,
                                std::uint8_t kernel, std::uint8_t padding = 0, std::uint8_t stride = 1)
{
    // The geometry is taken as given and not checked: the output size is not worked out from
    // input, kernel, padding and stride. The register suite passes input 8, kernel 3, padding 5
    // and stride 4 with an output of 33, where the usual convolution formula gives 4. A test that
    // needs a consistent layer must pass matching sizes.
    CNNLayerConfig<Tag> layer;
    // A reference, so the settings below go into the layer itself and the tensor sizes are
    // computed from them.
    auto& d = layer.dimensions;
    d.input_shape = {in, {inSize, inSize}};
    d.output_shape = {out, {outSize, outSize}};
    d.kernel_size = kernel;
    d.padding = {padding, padding};
    d.stride = {stride, stride};
    // From here on the dimensions must be complete, because each size is computed at the moment of
    // the call. Every value tensor gets a kill-bit tensor of the same shape.
    layer.weights = util::tensor::Array4Int8(d.getWeightsArrayDimensions());
    layer.weights_kill_bit = util::tensor::Array4Bool(d.getWeightsArrayDimensions());
    layer.biases = util::tensor::Array1Int16(d.getBiasesArrayDimensions());
    layer.biases_kill_bit = util::tensor::Array1Bool(d.getBiasesArrayDimensions());
    layer.neurons_initial_value = util::tensor::Array3Int16(d.getNeuronStatesArrayDimensions());
    layer.neurons_value_kill_bit = util::tensor::Array3Bool(d.getNeuronStatesArrayDimensions());
    return layer;
}

// A configuration that fills every layer's weight and neuron memory exactly and passes
// validation: layer i has 4 x 4 kernels, padding 1 and inputs of 65 x 65 giving 64 x 64
// outputs, with the feature counts that its two memories take (606,288 memory writes in
// all). No route is enabled, so the layers stand alone. The benchmarks build theirs here too.
template <class Tag>
Configuration<Tag> populatedConfiguration()
{
    // (input features, output features) per layer: weights I * O * 16 and neurons O * 64 * 64
    // equal the layer's two memory sizes.
    constexpr std::uint16_t features[9][2] = {{64, 16},  {64, 16},   {64, 16}, {256, 8}, {256, 8},
                                              {1024, 4}, {1024, 4}, {256, 4}, {256, 4}};
    // The total splits into 278,528 weights, 327,680 neurons and 80 biases, which is 606,288.
    // Layer 0, for instance, has 64 * 16 * 16 = 16,384 weights and 16 * 64 * 64 = 65,536 neurons.
    Configuration<Tag> configuration;
    // The bound matches the nine rows of the feature table, so the two have to change together.
    for (int i = 0; i < 9; ++i) {
        auto& layer = configuration.cnn_layers[i];
        auto& d = layer.dimensions;
        // 65 + 2 * 1 - 4 + 1 = 64, the output size set below; the stride is left at its default.
        d.input_shape = {features[i][0], {65, 65}};
        d.output_shape = {features[i][1], {64, 64}};
        d.kernel_size = 4;
        d.padding = {1, 1};
        // Thresholds differ from layer to layer, 103 and -103 for layer 3, so a mix-up of layers
        // changes the result.
        layer.threshold_high = static_cast<std::int16_t>(100 + i);
        layer.threshold_low = static_cast<std::int16_t>(-100 - i);
        layer.weights = util::tensor::Array4Int8(d.getWeightsArrayDimensions());
        layer.weights_kill_bit = util::tensor::Array4Bool(d.getWeightsArrayDimensions());
        layer.biases = util::tensor::Array1Int16(d.getBiasesArrayDimensions());
        layer.biases_kill_bit = util::tensor::Array1Bool(d.getBiasesArrayDimensions());
        layer.neurons_initial_value = util::tensor::Array3Int16(d.getNeuronStatesArrayDimensions());
        layer.neurons_value_kill_bit = util::tensor::Array3Bool(d.getNeuronStatesArrayDimensions());
        for (std::size_t k = 0; k < layer.weights.values.size(); ++k) {
            // The narrowing wraps: in layer 2, k = 18 gives 128, stored as -128. As 7 is odd, 256
            // consecutive weights take every int8 value once.
            layer.weights.values[k] = static_cast<std::int8_t>(k * 7 + i);
            // Sets the kill bit of weights 0, 5, 10 and so on, a different step from the neurons'
            // below.
            layer.weights_kill_bit.values[k] = k % 5 == 0;
        }
        // k is unsigned, so k * 300 - 1000 wraps below zero for small k, and the cast brings back
        // the negative number: -1000, -700, -400, -100, then 200. With at most 16 biases the
        // largest is 3500. The bias kill bits stay as constructed.
        for (std::size_t k = 0; k < layer.biases.values.size(); ++k)
            layer.biases.values[k] = static_cast<std::int16_t>(k * 300 - 1000);
        for (std::size_t k = 0; k < layer.neurons_initial_value.values.size(); ++k) {
            // Passes the int16 limit and wraps: k = 2521 gives 32773, stored as -32763. Nothing
            // here is random, so two calls give equal configurations.
            layer.neurons_initial_value.values[k] = static_cast<std::int16_t>(k * 13);
            layer.neurons_value_kill_bit.values[k] = k % 3 == 0;
        }
    }
    return configuration;
}

} // namespace designtest
