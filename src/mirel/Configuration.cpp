#include "mirel/Configuration.hpp"

#include "mireldesign/Validation.hpp"

namespace {
using Checks = mireldesign::Validation<mirel::configuration::MirelConfiguration>;
}

namespace mirel {

std::tuple<bool, std::string> validateConfiguration(configuration::MirelConfiguration configuration)
{
    return Checks::validateConfiguration(configuration);
}

} // namespace mirel

namespace mirel::configuration {

bool validate(const MirelConfiguration& configuration, std::ostream& report)
{
    return Checks::validate(configuration, report);
}
bool validate(const CNNLayerConfig& config, std::uint64_t layer, std::ostream& report)
{
    return Checks::validate(config, layer, report);
}
bool validate(const CNNLayerDimensions& dimensions, std::ostream& report) { return Checks::validate(dimensions, report); }
bool validate(const CNNLayerDestination& destination, std::ostream& report)
{
    return Checks::validate(destination, report);
}
bool validate(const DVSLayerConfig& config, std::ostream& report) { return Checks::validate(config, report); }
bool validate(const DVSLayerDestination& destination, std::ostream& report)
{
    return Checks::validate(destination, report);
}
bool validate(const ReadoutConfig& config, std::ostream& report) { return Checks::validate(config, report); }

namespace detail {
LayerInputRanges generateLayerInputRanges(const MirelConfiguration& configuration)
{
    return Checks::generateLayerInputRanges(configuration);
}
void reportOverlaps(const std::vector<FeatureRange>& ranges, std::ostream& report)
{
    Checks::reportOverlaps(ranges, report);
}
void reportGaps(const std::vector<FeatureRange>& ranges, std::ostream& report) { Checks::reportGaps(ranges, report); }
bool validateContiguousFeatureSpace(const MirelConfiguration& configuration, std::ostream& report)
{
    return Checks::validateContiguousFeatureSpace(configuration, report);
}
bool validateFeatureCount(const MirelConfiguration& configuration, std::ostream& report)
{
    return Checks::validateFeatureCount(configuration, report);
}
bool validateInputFeatureSpaceSize(const MirelConfiguration& configuration, std::ostream& report)
{
    return Checks::validateInputFeatureSpaceSize(configuration, report);
}
bool validateInOutDim(std::uint16_t inputSize, std::uint16_t outputSize, std::uint8_t kernelSize,
                      std::uint8_t padding, std::uint8_t stride, const std::string& axis, std::ostream& report)
{
    return Checks::validateInOutDim(inputSize, outputSize, kernelSize, padding, stride, axis, report);
}
bool validateInOutDimX(const CNNLayerConfig& config, std::ostream& report)
{
    return Checks::validateInOutDimX(config, report);
}
bool validateInOutDimY(const CNNLayerConfig& config, std::ostream& report)
{
    return Checks::validateInOutDimY(config, report);
}
bool weightsSizeMatchConfig(const CNNLayerConfig& config, std::ostream& report)
{
    return Checks::weightsSizeMatchConfig(config, report);
}
bool biasesSizeMatchConfig(const CNNLayerConfig& config, std::ostream& report)
{
    return Checks::biasesSizeMatchConfig(config, report);
}
bool neuronStatesSizeMatchConfig(const CNNLayerConfig& config, std::ostream& report)
{
    return Checks::neuronStatesSizeMatchConfig(config, report);
}
} // namespace detail

} // namespace mirel::configuration
