#pragma once
// How the layers' feature spaces fit together, over either family's configuration.
// Every enabled destination of a CNN layer or of the DVS layer occupies a band of its
// target layer's input features; the bands of one target must fill its input space from
// feature 0, without gaps or overlaps, up to its input feature count, and the routed maps
// must arrive, after pooling, with the size the target expects.
//
// Like the per-record checks these write readable lines to a report and answer whether
// everything passed; they never throw. Routes to a layer past the chip's nine, and size
// comparisons whose pooling factor is 0, are left out: the per-record checks report those
// values.
#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "chip/cnn/ConfigLimits.hpp"

namespace chip::cnn {

// The band of one route in its target's input features.
struct FeatureRange {
    std::uint64_t sourceLayer = 0;      // CNN layer 0 to 8, or 9 for the DVS layer
    std::uint64_t destinationIndex = 0; // which of the source's two destinations
    std::int32_t bottom = 0;            // first input feature occupied
    std::int32_t top = 0;               // last input feature occupied, included
};

inline constexpr std::uint64_t DVS_SOURCE = 9;
inline constexpr std::int32_t MAX_INPUT_FEATURE = 1023;

// What sets the chips of the design apart in these checks: the band record (its field
// names are each family's), which DVS settings feed the layers, and whether a DVS
// pooling of 0 on one axis leaves the other axis's size comparison out too. These are the
// rules of the chips with on and off channels; another family passes its own struct with
// the same members.
struct ChannelFeatureSpaceRules {
    using Range = FeatureRange;
    static std::uint64_t sourceOf(const Range& range) { return range.sourceLayer; }
    static std::uint64_t destinationOf(const Range& range) { return range.destinationIndex; }
    // Merging with both channels off sends nothing; otherwise one merged feature, or one
    // per polarity whatever the channel flags say.
    static bool dvsFeedsLayers(const auto& dvs) { return !(dvs.merge && !dvs.on_channel && !dvs.off_channel); }
    // A pooling of 0 leaves out its own axis only.
    static bool dvsSizeCompared(const auto&) { return true; }
};

// Per target CNN layer 0 to 8, its incoming bands sorted by bottom; equal bottoms keep
// the order of the sources (CNN layers 0 to 8, destination 0 before 1, then the DVS).
template <class Rules = ChannelFeatureSpaceRules>
using LayerInputRangesOf = std::vector<std::vector<typename Rules::Range>>;
using LayerInputRanges = LayerInputRangesOf<>;

// "DVS" for 9, otherwise "Layer[<index>]".
inline std::string layerToString(std::uint16_t layer)
{
    if (layer == DVS_SOURCE) return "DVS";
    return "Layer[" + std::to_string(layer) + "]";
}

namespace detail {
template <class Rules>
void writeRange(const typename Rules::Range& range, std::ostream& report)
{
    report << layerToString(static_cast<std::uint16_t>(Rules::sourceOf(range))) << " destination["
           << Rules::destinationOf(range) << "] bottom: " << range.bottom << " top: " << range.top;
}

template <class Rules>
void writePair(const char* heading, const typename Rules::Range& a, const typename Rules::Range& b,
               std::ostream& report)
{
    report << heading;
    writeRange<Rules>(a, report);
    report << " with\n\t\t";
    writeRange<Rules>(b, report);
    report << '\n';
}

inline void reportSizeMismatch(std::size_t target, const char* axis, unsigned inputSize, std::ostream& report)
{
    report << layerToString(static_cast<std::uint16_t>(target)) << " input size " << axis << ": " << inputSize
           << " different than ";
}
} // namespace detail

// A block per overlapping pair, and per gap between neighbours.
template <class Rules = ChannelFeatureSpaceRules>
void reportOverlaps(const std::vector<typename Rules::Range>& ranges, std::ostream& report)
{
    for (std::size_t i = 0; i < ranges.size(); ++i)
        for (std::size_t j = i + 1; j < ranges.size(); ++j)
            if (ranges[i].top >= ranges[j].bottom)
                detail::writePair<Rules>("\tOverlap between:\n\t\t", ranges[i], ranges[j], report);
}

template <class Rules = ChannelFeatureSpaceRules>
void reportGaps(const std::vector<typename Rules::Range>& ranges, std::ostream& report)
{
    for (std::size_t k = 0; k + 1 < ranges.size(); ++k)
        if (static_cast<std::int64_t>(ranges[k].top) + 1 < ranges[k + 1].bottom)
            detail::writePair<Rules>("\tGap between:\n\t\t", ranges[k], ranges[k + 1], report);
}

template <class Rules = ChannelFeatureSpaceRules>
LayerInputRangesOf<Rules> generateLayerInputRanges(const auto& configuration)
{
    using Range = typename Rules::Range;
    LayerInputRangesOf<Rules> ranges(CNN_LAYER_COUNT);
    for (std::size_t source = 0; source < CNN_LAYER_COUNT; ++source) {
        const auto& layer = configuration.cnn_layers[source];
        const std::int32_t features = layer.dimensions.output_shape.feature_count;
        for (std::size_t d = 0; d < layer.destinations.size(); ++d) {
            const auto& destination = layer.destinations[d];
            if (!destination.enable || destination.layer >= CNN_LAYER_COUNT) continue;
            ranges[destination.layer].push_back(
                Range{source, d, destination.feature_shift, destination.feature_shift + features - 1});
        }
    }
    const auto& dvs = configuration.dvs_layer;
    if (Rules::dvsFeedsLayers(dvs)) {
        const std::int32_t top = dvs.merge ? 0 : 1;
        for (std::size_t d = 0; d < dvs.destinations.size(); ++d) {
            const auto& destination = dvs.destinations[d];
            if (!destination.enable || destination.layer >= CNN_LAYER_COUNT) continue;
            ranges[destination.layer].push_back(Range{DVS_SOURCE, d, 0, top});
        }
    }
    for (auto& list : ranges)
        std::stable_sort(list.begin(), list.end(),
                         [](const Range& a, const Range& b) { return a.bottom < b.bottom; });
    return ranges;
}

template <class Rules = ChannelFeatureSpaceRules>
bool validateContiguousFeatureSpace(const auto& configuration, std::ostream& report)
{
    bool valid = true;
    const auto ranges = generateLayerInputRanges<Rules>(configuration);
    for (std::size_t target = 0; target < CNN_LAYER_COUNT; ++target) {
        const auto& list = ranges[target];
        for (std::size_t k = 0; k + 1 < list.size(); ++k) {
            if (static_cast<std::int64_t>(list[k].top) + 1 == list[k + 1].bottom) continue;
            report << layerToString(static_cast<std::uint16_t>(target)) << '\n';
            reportOverlaps<Rules>(list, report);
            reportGaps<Rules>(list, report);
            valid = false;
            break;
        }
    }
    return valid;
}

template <class Rules = ChannelFeatureSpaceRules>
bool validateFeatureCount(const auto& configuration, std::ostream& report)
{
    bool valid = true;
    const auto ranges = generateLayerInputRanges<Rules>(configuration);
    for (std::size_t target = 0; target < CNN_LAYER_COUNT; ++target) {
        const auto& list = ranges[target];
        if (list.empty()) continue;
        const std::string name = layerToString(static_cast<std::uint16_t>(target));
        if (list.front().bottom != 0) {
            report << name << "\n\tInput range does not start from 0. Bottom: " << list.front().bottom << '\n';
            valid = false;
        }
        std::uint64_t sum = 0;
        for (const auto& range : list)
            sum += static_cast<std::uint64_t>(static_cast<std::int64_t>(range.top) - range.bottom + 1);
        const std::uint16_t expected = configuration.cnn_layers[target].dimensions.input_shape.feature_count;
        if (sum != expected) {
            report << name << "\n\tInput space feature count does not match target input feature count. " << sum
                   << " versus " << expected << '\n';
            valid = false;
        }
        if (list.back().top > MAX_INPUT_FEATURE) {
            report << name << " input feature space top is out of bounds; top:" << list.back().top
                   << " Max: " << MAX_INPUT_FEATURE << '\n';
            valid = false;
        }
    }
    return valid;
}

template <class Rules = ChannelFeatureSpaceRules>
bool validateInputFeatureSpaceSize(const auto& configuration, std::ostream& report)
{
    bool valid = true;
    for (std::size_t source = 0; source < CNN_LAYER_COUNT; ++source) {
        const auto& layer = configuration.cnn_layers[source];
        const auto& outputSize = layer.dimensions.output_shape.size;
        for (const auto& destination : layer.destinations) {
            const unsigned pooling = destination.pooling;
            if (!destination.enable || destination.layer >= CNN_LAYER_COUNT || pooling == 0) continue;
            const auto& inputSize = configuration.cnn_layers[destination.layer].dimensions.input_shape.size;
            const auto check = [&](const char* axis, unsigned input, unsigned output) {
                if (input == output / pooling) return;
                detail::reportSizeMismatch(destination.layer, axis, input, report);
                report << layerToString(static_cast<std::uint16_t>(source)) << " output size " << axis << ": "
                       << output << " pooling: " << pooling << '\n';
                valid = false;
            };
            check("x", inputSize.x, outputSize.x);
            check("y", inputSize.y, outputSize.y);
        }
    }
    const auto& dvs = configuration.dvs_layer;
    for (const auto& destination : dvs.destinations) {
        if (!destination.enable || destination.layer >= CNN_LAYER_COUNT) continue;
        const auto& inputSize = configuration.cnn_layers[destination.layer].dimensions.input_shape.size;
        // Unsigned: a cut below its origin wraps to a size no layer has.
        const auto check = [&](const char* axis, unsigned input, std::uint32_t cut, std::uint32_t origin,
                               std::uint32_t pooling) {
            if (pooling == 0 || !Rules::dvsSizeCompared(dvs)) return;
            const std::uint32_t size = (cut - origin + 1) / pooling;
            if (input == size) return;
            detail::reportSizeMismatch(destination.layer, axis, input, report);
            report << "DVS output size " << axis << ": " << size << '\n';
            valid = false;
        };
        check("x", inputSize.x, dvs.cut.x, dvs.origin.x, dvs.pooling.x);
        check("y", inputSize.y, dvs.cut.y, dvs.origin.y, dvs.pooling.y);
    }
    return valid;
}

} // namespace chip::cnn
