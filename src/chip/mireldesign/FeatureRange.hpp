#pragma once
// The band of input features that one enabled route feeds into its target CNN layer,
// as the feature-space checks of the validation see it, and the design's rules for those
// checks (chip/cnn/FeatureSpace.hpp runs them).
#include <cstdint>
#include <string>

#include "chip/cnn/FeatureSpace.hpp"

namespace chip::mireldesign {

struct FeatureRange {
    std::uint64_t source_layer = 0;      // CNN layer 0 to 8, or 9 for the DVS layer
    std::uint64_t destination_index = 0; // which of the source's two destinations
    std::int32_t bottom = 0;             // first input feature occupied
    std::int32_t top = 0;                // last input feature occupied, included
};

inline constexpr std::uint64_t dvsSourceLayer = chip::cnn::DVS_SOURCE;

// "DVS" for 9, otherwise "Layer[<index>]".
using chip::cnn::layerToString;

struct FeatureSpaceRules {
    using Range = FeatureRange;
    static std::uint64_t sourceOf(const Range& range) { return range.source_layer; }
    static std::uint64_t destinationOf(const Range& range) { return range.destination_index; }
    // This DVS has no channel flags: an enabled route feeds one merged feature or two.
    static bool dvsFeedsLayers(const auto&) { return true; }
    // A pooling of 0 on either axis leaves both of the DVS's size comparisons out.
    static bool dvsSizeCompared(const auto& dvs) { return dvs.pooling.x != 0 && dvs.pooling.y != 0; }
};

} // namespace chip::mireldesign
