/*
 * Binds the feature-space checks shared by the CNN chips to mirel2's configuration type. Each
 * function passes its arguments straight on and returns the shared result unchanged, so a change
 * to a rule belongs in chip::cnn, not here.
 */
#include "mirel2/FeatureSpace.hpp"

namespace mirel2::configuration {

LayerInputRanges generateLayerInputRanges(const MirelConfiguration& configuration)
{
    return chip::cnn::generateLayerInputRanges(configuration);
}

bool validateContiguousFeatureSpace(const MirelConfiguration& configuration, std::ostream& report)
{
    return chip::cnn::validateContiguousFeatureSpace(configuration, report);
}

bool validateFeatureCount(const MirelConfiguration& configuration, std::ostream& report)
{
    return chip::cnn::validateFeatureCount(configuration, report);
}

bool validateInputFeatureSpaceSize(const MirelConfiguration& configuration, std::ostream& report)
{
    return chip::cnn::validateInputFeatureSpaceSize(configuration, report);
}

} // namespace mirel2::configuration
