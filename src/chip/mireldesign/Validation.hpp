/*
 * Runs range, tensor-shape, output-size and memory checks over a configuration, or over one record
 * of it, and gathers the findings as text. The whole check starts with the feature-space checks
 * from chip::cnn, then goes through the CNN layers, the DVS layer and the readout. Within a layer,
 * the checks that compute from its dimensions wait until those dimensions have passed. The checks
 * keep no state: the verdict travels up as a bool, while the text goes straight to the caller's
 * stream. An outer check adds its line after the inner findings, so its ^^^^^^ points up at them.
 * The free functions at the end deduce the tag from the record and forward to Validation<Tag>.
 */
#pragma once
// Whether a configuration of a chip built on this design can be written to it, with
// every problem explained: each check writes one line (or block) per finding to the
// caller's report and answers whether all passed; nothing throws for a bad value.
// Written once over a family's tag; a family compiles Validation<Tag> in one unit of its
// own (its header declares the instance extern) and reaches the checks through `validate`,
// found beside its records.
//
// The feature-space checks are the CNN chips' (chip/cnn/FeatureSpace.hpp) under this
// design's rules: routes to a layer of 9 or more, and size comparisons with a pooling of
// 0, are left out of them (the destination and DVS checks report those values, so the
// answer is false anyway).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "chip/mireldesign/ConfigLimits.hpp"
#include "chip/mireldesign/ConfigRecords.hpp"
#include "chip/mireldesign/FeatureRange.hpp"
#include "util/Validators.hpp"

namespace chip::mireldesign {

// Bounds the layer loop of the whole check, which indexes cnn_layers directly, so it must not
// exceed the number of layers a configuration holds.
inline constexpr std::size_t cnnLayerCount = chip::cnn::CNN_LAYER_COUNT;

// Inside this struct an unqualified `validate` finds these member overloads, and the language then
// skips argument-dependent lookup. The functions of the same name beside the records therefore
// cannot make the calls ambiguous or send them round in a circle.
template <class Tag>
struct Validation {
    using Configuration = configuration::Configuration<Tag>;
    using Layer = configuration::CNNLayerConfig<Tag>;
    using Dimensions = configuration::CNNLayerDimensions<Tag>;
    using Destination = configuration::CNNLayerDestination<Tag>;
    using Dvs = configuration::DVSLayerConfig<Tag>;
    using DvsDestination = configuration::DVSLayerDestination<Tag>;
    using Readout = configuration::ReadoutConfig<Tag>;
    using LayerInputRanges = std::vector<std::vector<FeatureRange>>;

    static LayerInputRanges generateLayerInputRanges(const Configuration& configuration)
    {
        // FeatureSpaceRules is a template argument of each chip::cnn call in this struct. Keep it
        // the same in all of them, or the ranges built here and the checks made on them would
        // follow different rules.
        return chip::cnn::generateLayerInputRanges<FeatureSpaceRules>(configuration);
    }

    // Returns nothing, so a caller that needs a verdict cannot get it from this call; the findings
    // show in the report alone. The same holds for reportGaps.
    static void reportOverlaps(const std::vector<FeatureRange>& ranges, std::ostream& report)
    {
        chip::cnn::reportOverlaps<FeatureSpaceRules>(ranges, report);
    }

    static void reportGaps(const std::vector<FeatureRange>& ranges, std::ostream& report)
    {
        chip::cnn::reportGaps<FeatureSpaceRules>(ranges, report);
    }

    static bool validateContiguousFeatureSpace(const Configuration& configuration, std::ostream& report)
    {
        return chip::cnn::validateContiguousFeatureSpace<FeatureSpaceRules>(configuration, report);
    }

    static bool validateFeatureCount(const Configuration& configuration, std::ostream& report)
    {
        return chip::cnn::validateFeatureCount<FeatureSpaceRules>(configuration, report);
    }

    static bool validateInputFeatureSpaceSize(const Configuration& configuration, std::ostream& report)
    {
        return chip::cnn::validateInputFeatureSpaceSize<FeatureSpaceRules>(configuration, report);
    }

    // Compares a layer's stated output size on one axis with the size its input, kernel, padding
    // and stride give. The output size is widened to a signed 64-bit integer because the expected
    // size can be negative.
    static bool validateInOutDim(std::uint16_t inputSize, std::uint16_t outputSize, std::uint8_t kernelSize,
                                 std::uint8_t padding, std::uint8_t stride, const std::string& axis,
                                 std::ostream& report)
    {
        // Callers check the stride first; a stride of 0 has no expected size.
        if (stride == 0) throw std::invalid_argument("A stride of 0 has no output size.");
        // The 2.0 makes the arithmetic floating point, so the division below keeps its fraction
        // and floor rounds down even for a negative span. With input 1, kernel 4, padding 0 and
        // stride 2 the span is -3, and floor(-1.5) + 1 gives -1; integer division would cut to -1
        // and give 0.
        const double span = 2.0 * padding + inputSize - kernelSize;
        // Input 128, kernel 3, padding 1 and stride 2 give a span of 127, then floor(63.5) + 1 =
        // 64. A last step that does not fit whole is dropped.
        const auto expected = static_cast<std::int64_t>(std::floor(span / stride) + 1);
        // The label is passed as a callable, so its string is built when the helper calls it and
        // not before.
        return util::reportIfNotEqual(
            std::int64_t{outputSize}, expected,
            [&] { return "On " + axis + " floor((feature_size-filter_size+2*zero_padding)/stride+1)"; }, report);
    }

    // Throws for a stride of 0 through validateInOutDim, so check the layer's dimensions before
    // calling it directly, as the layer check does.
    static bool validateInOutDimX(const Layer& layer, std::ostream& report)
    {
        const Dimensions& d = layer.dimensions;
        return validateInOutDim(d.input_shape.size.x, d.output_shape.size.x, d.kernel_size, d.padding.x, d.stride.x,
                                "x", report);
    }

    static bool validateInOutDimY(const Layer& layer, std::ostream& report)
    {
        const Dimensions& d = layer.dimensions;
        return validateInOutDim(d.input_shape.size.y, d.output_shape.size.y, d.kernel_size, d.padding.y, d.stride.y,
                                "y", report);
    }

    // The expected shape comes from the layer's dimensions, and both the weights and their kill
    // bits must have it. Translation walks the extents of the weights and reads the kill bit at
    // the same index, so a smaller kill tensor would make it throw.
    static bool weightsSizeMatchConfig(const Layer& layer, std::ostream& report)
    {
        const auto expected = layer.dimensions.getWeightsArrayDimensions();
        const bool values = util::reportIfDimensionNotMatch(layer.weights, expected, "Weights array", report);
        const bool kill =
            util::reportIfDimensionNotMatch(layer.weights_kill_bit, expected, "Weights kill bit array", report);
        // Both results are computed before they are combined. Calling the helpers inside the &&
        // would skip the kill-bit report whenever the weights had already failed.
        return values && kill;
    }

    static bool biasesSizeMatchConfig(const Layer& layer, std::ostream& report)
    {
        const auto expected = layer.dimensions.getBiasesArrayDimensions();
        const bool values = util::reportIfDimensionNotMatch(layer.biases, expected, "Biases array", report);
        const bool kill =
            util::reportIfDimensionNotMatch(layer.biases_kill_bit, expected, "Biases kill bit array", report);
        return values && kill;
    }

    // The extents matter beyond the element count, because Translation derives its address fields
    // from them. With 8 features the y field starts at bit 3, with 9 it starts at bit 4, so a
    // wrong feature extent can move the neuron addresses.
    static bool neuronStatesSizeMatchConfig(const Layer& layer, std::ostream& report)
    {
        const auto expected = layer.dimensions.getNeuronStatesArrayDimensions();
        const bool values =
            util::reportIfDimensionNotMatch(layer.neurons_initial_value, expected, "Neuron values", report);
        const bool kill =
            util::reportIfDimensionNotMatch(layer.neurons_value_kill_bit, expected, "Neuron values kill bit", report);
        return values && kill;
    }

    // Checks each field against its own limits; how the fields fit together is left to the layer
    // check.
    static bool validate(const Dimensions& d, std::ostream& report)
    {
        bool valid = true;
        // The &= on a bool always evaluates its right side, so one bad field does not hide the
        // findings on later ones. Rewriting it as valid = valid && ... would stop at the first
        // failure.
        valid &= util::reportIfNotInArray(d.stride.x, CNN_STRIDE_VALUES, "Stride x", report);
        valid &= util::reportIfNotInArray(d.stride.y, CNN_STRIDE_VALUES, "Stride y", report);
        valid &= util::reportIfNotInRange(d.padding.x, CNN_MIN_PADDING, CNN_MAX_PADDING, "Padding x", report);
        valid &= util::reportIfNotInRange(d.padding.y, CNN_MIN_PADDING, CNN_MAX_PADDING, "Padding y", report);
        valid &= util::reportIfNotInRange(d.kernel_size, CNN_MIN_KERNEL_SIZE, CNN_MAX_KERNEL_SIZE, "Kernel size",
                                          report);
        valid &= util::reportIfNotInRange(d.input_shape.feature_count, CNN_MIN_FEATURE_NUMBER, CNN_MAX_FEATURE_NUMBER,
                                          "Input feature number", report);
        valid &= util::reportIfNotInRange(d.input_shape.size.x, CNN_MIN_INPUT_FEATURE_SIZE, CNN_MAX_INPUT_FEATURE_SIZE,
                                          "Input feature size x", report);
        valid &= util::reportIfNotInRange(d.input_shape.size.y, CNN_MIN_INPUT_FEATURE_SIZE, CNN_MAX_INPUT_FEATURE_SIZE,
                                          "Input feature size y", report);
        valid &= util::reportIfNotInRange(d.output_shape.feature_count, CNN_MIN_FEATURE_NUMBER,
                                          CNN_MAX_FEATURE_NUMBER, "Output feature number", report);
        valid &= util::reportIfNotInRange(d.output_shape.size.x, CNN_MIN_OUTPUT_FEATURE_SIZE,
                                          CNN_MAX_OUTPUT_FEATURE_SIZE, "Output feature size x", report);
        valid &= util::reportIfNotInRange(d.output_shape.size.y, CNN_MIN_OUTPUT_FEATURE_SIZE,
                                          CNN_MAX_OUTPUT_FEATURE_SIZE, "Output feature size y", report);
        return valid;
    }

    static bool validate(const Destination& destination, std::ostream& report)
    {
        bool valid = true;
        // Destinations are CNN layers, numbered 0 to 8 with both ends allowed; 9 is already
        // refused.
        valid &= util::reportIfNotInRange(int{destination.layer}, 0, 8, "Destination Layer", report);
        valid &= util::reportIfNotInRange(destination.feature_shift, CNN_DESTINATION_MIN_FEATURE_SHIFT,
                                          CNN_DESTINATION_MAX_FEATURE_SHIFT, "Feature shift", report);
        valid &= util::reportIfNotInArray(destination.pooling, CNN_POOLING_VALUES, "Pooling", report);
        return valid;
    }

    // The shape checks and the destination loop run whatever the dimensions hold, while sizes,
    // thresholds and memory are checked once the dimensions pass. Correcting a bad dimension can
    // therefore bring up findings that an earlier report did not show.
    static bool validate(const Layer& layer, std::uint64_t index, std::ostream& report)
    {
        bool valid = true;
        valid &= weightsSizeMatchConfig(layer, report);
        valid &= biasesSizeMatchConfig(layer, report);
        valid &= neuronStatesSizeMatchConfig(layer, report);
        const Dimensions& d = layer.dimensions;
        // This gate keeps the divisions by the stride below to values listed in CNN_STRIDE_VALUES,
        // since validateInOutDim throws on 0.
        if (validate(d, report)) {
            valid &= validateInOutDimX(layer, report);
            valid &= validateInOutDimY(layer, report);
            valid &= util::reportIfNotInRange(layer.threshold_high, CNN_MIN_HIGH_THRESHOLD, CNN_MAX_HIGH_THRESHOLD,
                                              "Threshold high", report);
            valid &= util::reportIfNotInRange(layer.threshold_low, CNN_MIN_LOW_THRESHOLD, CNN_MAX_LOW_THRESHOLD,
                                              "Threshold low", report);
            // The cast keeps the low 8 bits, so an index of 256 would pick the limits of layer 0;
            // pass the layer's real position.
            const auto memoryLayer = static_cast<std::uint8_t>(index);
            const std::uint64_t weights = computeWeightMemory(layer);
            const std::uint64_t weightLimit = getMaximumWeightMemory(memoryLayer);
            // The limit itself is allowed: a layer that needs exactly weightLimit passes.
            if (weights > weightLimit) {
                report << "Weight memory requirements " << weights << " exceeds " << weightLimit << "\n";
                valid = false;
            }
            // computeNeuronMemory gives 0 for a kernel larger than the padded input.
            const std::uint64_t neurons = computeNeuronMemory(layer);
            const std::uint64_t neuronLimit = getMaximumNeuronMemory(memoryLayer);
            if (neurons > neuronLimit) {
                report << "Neuron memory requirements " << neurons << " exceeds " << neuronLimit << "\n";
                valid = false;
            }
        } else {
            valid = false;
        }
        for (std::size_t k = 0; k < layer.destinations.size(); ++k) {
            if (validate(layer.destinations[k], report)) continue;
            // Written after the destination's own findings, since those lines name neither the
            // layer nor the slot.
            report << "Layer[" << index << "] Destination[" << k << "] is configured incorrectly ^^^^^^" << "\n";
            valid = false;
        }
        return valid;
    }

    static bool validate(const DvsDestination& destination, std::ostream& report)
    {
        return util::reportIfNotInRange(int{destination.layer}, 0, 8, "Destination Layer", report);
    }

    static bool validate(const Dvs& dvs, std::ostream& report)
    {
        bool valid = true;
        valid &= util::reportIfNotInRange(dvs.origin.x, DVS_MIN_ORDINATE, DVS_MAX_ORDINATE, "Origin x", report);
        valid &= util::reportIfNotInRange(dvs.origin.y, DVS_MIN_ORDINATE, DVS_MAX_ORDINATE, "Origin y", report);
        valid &= util::reportIfNotInRange(dvs.cut.x, DVS_MIN_ORDINATE, DVS_MAX_ORDINATE, "Cut x", report);
        valid &= util::reportIfNotInRange(dvs.cut.y, DVS_MIN_ORDINATE, DVS_MAX_ORDINATE, "Cut y", report);
        valid &= util::reportIfNotInArray(dvs.pooling.x, DVS_POOLING_VALUES, "Pooling x", report);
        valid &= util::reportIfNotInArray(dvs.pooling.y, DVS_POOLING_VALUES, "Pooling y", report);
        // The order must stay P3 to P7, because the loop below names entry k as P(k + 3): entry 0
        // is reported as P3 and entry 4 as P7.
        const std::uint8_t currents[] = {dvs.current_control_p3, dvs.current_control_p4, dvs.current_control_p5,
                                         dvs.current_control_p6, dvs.current_control_p7};
        for (int k = 0; k < 5; ++k)
            valid &= util::reportIfNotInRange(currents[k], DVS_CURRENT_CONTROL_MIN, DVS_CURRENT_CONTROL_MAX,
                                              "Current control P" + std::to_string(k + 3), report);
        for (std::size_t k = 0; k < dvs.destinations.size(); ++k) {
            if (validate(dvs.destinations[k], report)) continue;
            // Slots are counted from 0, as in the layer lines.
            report << "DVS Destination[" << k << "] is configured incorrectly ^^^^^^" << "\n";
            valid = false;
        }
        return valid;
    }

    static bool validate(const Readout& readout, std::ostream& report)
    {
        return util::reportIfNotInRange(int{readout.input_address_interpretation}, 0,
                                        int{MAX_INPUT_ADDRESS_INTERPRETATION_MODE}, "Input address interpretation",
                                        report);
    }

    // The whole configuration. Defined below the class, out of line, so that a family's
    // extern instance keeps every other unit from compiling the checks again.
    static bool validate(const Configuration& configuration, std::ostream& report);

    // The whole check into a fresh report: (valid, report text, empty when valid).
    static std::tuple<bool, std::string> validateConfiguration(const Configuration& configuration);
};

template <class Tag>
bool Validation<Tag>::validate(const Configuration& configuration, std::ostream& report)
{
    // Each check runs even after an earlier one failed, so one call reports the problems of the
    // different parts together.
    bool valid = validateContiguousFeatureSpace(configuration, report);
    valid &= validateFeatureCount(configuration, report);
    valid &= validateInputFeatureSpaceSize(configuration, report);
    for (std::size_t i = 0; i < cnnLayerCount; ++i) {
        // The position i picks the layer's memory limits and also names it in the lines for bad
        // destinations.
        if (validate(configuration.cnn_layers[i], i, report)) continue;
        report << layerToString(static_cast<std::uint16_t>(i)) << " is configured incorrectly ^^^^^^" << "\n";
        valid = false;
    }
    if (!validate(configuration.dvs_layer, report)) {
        report << "DVS Layer is configured incorrectly ^^^^^^." << "\n";
        valid = false;
    }
    valid &= validate(configuration.readout, report);
    return valid;
}

template <class Tag>
std::tuple<bool, std::string> Validation<Tag>::validateConfiguration(const Configuration& configuration)
{
    std::ostringstream report;
    const bool valid = validate(configuration, report);
    return {valid, report.str()};
}

// Deduces the tag from the configuration. It sits outside the records' namespace, so
// argument-dependent lookup on the record alone does not find it, unlike the `validate` functions
// below.
template <class Tag>
std::tuple<bool, std::string> validateConfiguration(const configuration::Configuration<Tag>& configuration)
{
    return Validation<Tag>::validateConfiguration(configuration);
}

} // namespace chip::mireldesign

// Each check of one record, found beside the records: it writes its findings to the
// report and answers whether it passed.
namespace chip::mireldesign::configuration {

template <class Tag>
bool validate(const Configuration<Tag>& configuration, std::ostream& report)
{
    return Validation<Tag>::validate(configuration, report);
}
// One CNN layer; `layer` (0 to 8) picks its memory limits and names it in destination lines.
template <class Tag>
bool validate(const CNNLayerConfig<Tag>& config, std::uint64_t layer, std::ostream& report)
{
    return Validation<Tag>::validate(config, layer, report);
}
// Does not compare the output size with the input size, nor the memory needs with their limits;
// those need the check of the whole layer.
template <class Tag>
bool validate(const CNNLayerDimensions<Tag>& dimensions, std::ostream& report)
{
    return Validation<Tag>::validate(dimensions, report);
}
// Checked alone, a destination gets no line naming its layer or slot; a caller that needs one must
// write it, as the layer check does.
template <class Tag>
bool validate(const CNNLayerDestination<Tag>& destination, std::ostream& report)
{
    return Validation<Tag>::validate(destination, report);
}
// Covers the destinations of the DVS layer too, but the closing "DVS Layer is configured
// incorrectly" line comes from the whole check.
template <class Tag>
bool validate(const DVSLayerConfig<Tag>& config, std::ostream& report)
{
    return Validation<Tag>::validate(config, report);
}
// Looks at the destination's layer number and at no other field.
template <class Tag>
bool validate(const DVSLayerDestination<Tag>& destination, std::ostream& report)
{
    return Validation<Tag>::validate(destination, report);
}
template <class Tag>
bool validate(const ReadoutConfig<Tag>& config, std::ostream& report)
{
    return Validation<Tag>::validate(config, report);
}

} // namespace chip::mireldesign::configuration
