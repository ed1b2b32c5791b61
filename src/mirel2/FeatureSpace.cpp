#include "mirel2/FeatureSpace.hpp"

#include <algorithm>

namespace mirel2::configuration {

namespace {
constexpr std::size_t cnnLayerCount = 9;
constexpr std::uint64_t dvsSource = 9;
constexpr std::int32_t maxInputFeature = 1023;

void writeRange(const FeatureRange& range, std::ostream& report)
{
    report << layerToString(static_cast<std::uint16_t>(range.sourceLayer)) << " destination["
           << range.destinationIndex << "] bottom: " << range.bottom << " top: " << range.top;
}

void writePair(const char* heading, const FeatureRange& a, const FeatureRange& b, std::ostream& report)
{
    report << heading;
    writeRange(a, report);
    report << " with\n\t\t";
    writeRange(b, report);
    report << '\n';
}

const IOShape& inputShape(const MirelConfiguration& configuration, std::size_t layer)
{
    return configuration.cnn_layers[layer].dimensions.input_shape;
}

void reportSizeMismatch(std::size_t target, const char* axis, unsigned inputSize, std::ostream& report)
{
    report << layerToString(static_cast<std::uint16_t>(target)) << " input size " << axis << ": " << inputSize
           << " different than ";
}
} // namespace

std::string layerToString(std::uint16_t layer)
{
    if (layer == dvsSource) return "DVS";
    return "Layer[" + std::to_string(layer) + "]";
}

LayerInputRanges generateLayerInputRanges(const MirelConfiguration& configuration)
{
    LayerInputRanges ranges(cnnLayerCount);
    for (std::size_t source = 0; source < cnnLayerCount; ++source) {
        const CnnLayerConfig& layer = configuration.cnn_layers[source];
        const std::int32_t features = layer.dimensions.output_shape.feature_count;
        for (std::size_t d = 0; d < layer.destinations.size(); ++d) {
            const CnnLayerDestination& destination = layer.destinations[d];
            if (!destination.enable || destination.layer >= cnnLayerCount) continue;
            ranges[destination.layer].push_back(FeatureRange{source, d, destination.feature_shift,
                                                             destination.feature_shift + features - 1});
        }
    }
    const DvsLayerConfig& dvs = configuration.dvs_layer;
    if (!(dvs.merge && !dvs.on_channel && !dvs.off_channel)) {
        // One merged feature, or one per polarity whatever the channel flags say.
        const std::int32_t top = dvs.merge ? 0 : 1;
        for (std::size_t d = 0; d < dvs.destinations.size(); ++d) {
            const DvsLayerDestination& destination = dvs.destinations[d];
            if (!destination.enable || destination.layer >= cnnLayerCount) continue;
            ranges[destination.layer].push_back(FeatureRange{dvsSource, d, 0, top});
        }
    }
    for (auto& list : ranges)
        std::stable_sort(list.begin(), list.end(),
                         [](const FeatureRange& a, const FeatureRange& b) { return a.bottom < b.bottom; });
    return ranges;
}

void reportOverlaps(const std::vector<FeatureRange>& ranges, std::ostream& report)
{
    for (std::size_t i = 0; i < ranges.size(); ++i)
        for (std::size_t j = i + 1; j < ranges.size(); ++j)
            if (ranges[i].top >= ranges[j].bottom) writePair("\tOverlap between:\n\t\t", ranges[i], ranges[j], report);
}

void reportGaps(const std::vector<FeatureRange>& ranges, std::ostream& report)
{
    for (std::size_t k = 0; k + 1 < ranges.size(); ++k)
        if (static_cast<std::int64_t>(ranges[k].top) + 1 < ranges[k + 1].bottom)
            writePair("\tGap between:\n\t\t", ranges[k], ranges[k + 1], report);
}

bool validateContiguousFeatureSpace(const MirelConfiguration& configuration, std::ostream& report)
{
    bool valid = true;
    const LayerInputRanges ranges = generateLayerInputRanges(configuration);
    for (std::size_t target = 0; target < cnnLayerCount; ++target) {
        const auto& list = ranges[target];
        for (std::size_t k = 0; k + 1 < list.size(); ++k) {
            if (static_cast<std::int64_t>(list[k].top) + 1 == list[k + 1].bottom) continue;
            report << layerToString(static_cast<std::uint16_t>(target)) << '\n';
            reportOverlaps(list, report);
            reportGaps(list, report);
            valid = false;
            break;
        }
    }
    return valid;
}

bool validateFeatureCount(const MirelConfiguration& configuration, std::ostream& report)
{
    bool valid = true;
    const LayerInputRanges ranges = generateLayerInputRanges(configuration);
    for (std::size_t target = 0; target < cnnLayerCount; ++target) {
        const auto& list = ranges[target];
        if (list.empty()) continue;
        const std::string name = layerToString(static_cast<std::uint16_t>(target));
        if (list.front().bottom != 0) {
            report << name << "\n\tInput range does not start from 0. Bottom: " << list.front().bottom << '\n';
            valid = false;
        }
        std::uint64_t sum = 0;
        for (const FeatureRange& range : list)
            sum += static_cast<std::uint64_t>(static_cast<std::int64_t>(range.top) - range.bottom + 1);
        const std::uint16_t expected = inputShape(configuration, target).feature_count;
        if (sum != expected) {
            report << name << "\n\tInput space feature count does not match target input feature count. " << sum
                   << " versus " << expected << '\n';
            valid = false;
        }
        if (list.back().top > maxInputFeature) {
            report << name << " input feature space top is out of bounds; top:" << list.back().top
                   << " Max: " << maxInputFeature << '\n';
            valid = false;
        }
    }
    return valid;
}

bool validateInputFeatureSpaceSize(const MirelConfiguration& configuration, std::ostream& report)
{
    bool valid = true;
    for (std::size_t source = 0; source < cnnLayerCount; ++source) {
        const CnnLayerConfig& layer = configuration.cnn_layers[source];
        const auto& outputSize = layer.dimensions.output_shape.size;
        for (const CnnLayerDestination& destination : layer.destinations) {
            const unsigned pooling = destination.pooling;
            if (!destination.enable || destination.layer >= cnnLayerCount || pooling == 0) continue;
            const auto& inputSize = inputShape(configuration, destination.layer).size;
            const auto check = [&](const char* axis, unsigned input, unsigned output) {
                if (input == output / pooling) return;
                reportSizeMismatch(destination.layer, axis, input, report);
                report << layerToString(static_cast<std::uint16_t>(source)) << " output size " << axis << ": "
                       << output << " pooling: " << pooling << '\n';
                valid = false;
            };
            check("x", inputSize.x, outputSize.x);
            check("y", inputSize.y, outputSize.y);
        }
    }
    const DvsLayerConfig& dvs = configuration.dvs_layer;
    for (const DvsLayerDestination& destination : dvs.destinations) {
        if (!destination.enable || destination.layer >= cnnLayerCount) continue;
        const auto& inputSize = inputShape(configuration, destination.layer).size;
        // Unsigned: a cut below its origin wraps to a size no layer has.
        const auto check = [&](const char* axis, unsigned input, std::uint32_t cut, std::uint32_t origin,
                               std::uint32_t pooling) {
            if (pooling == 0) return;
            const std::uint32_t size = (cut - origin + 1) / pooling;
            if (input == size) return;
            reportSizeMismatch(destination.layer, axis, input, report);
            report << "DVS output size " << axis << ": " << size << '\n';
            valid = false;
        };
        check("x", inputSize.x, dvs.cut.x, dvs.origin.x, dvs.pooling.x);
        check("y", inputSize.y, dvs.cut.y, dvs.origin.y, dvs.pooling.y);
    }
    return valid;
}

} // namespace mirel2::configuration
