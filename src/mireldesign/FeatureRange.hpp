#pragma once
// The band of input features that one enabled route feeds into its target CNN layer,
// as the feature-space checks of the validation see it.
#include <cstdint>
#include <string>

namespace mireldesign {

struct FeatureRange {
    std::uint64_t source_layer = 0;      // CNN layer 0 to 8, or 9 for the DVS layer
    std::uint64_t destination_index = 0; // which of the source's two destinations
    std::int32_t bottom = 0;             // first input feature occupied
    std::int32_t top = 0;                // last input feature occupied, included
};

inline constexpr std::uint64_t dvsSourceLayer = 9;

// "DVS" for 9, otherwise "Layer[<index>]".
inline std::string layerToString(std::uint16_t layer)
{
    return layer == dvsSourceLayer ? std::string("DVS") : "Layer[" + std::to_string(layer) + "]";
}

} // namespace mireldesign
