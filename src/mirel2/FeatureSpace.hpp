#pragma once
// How the layers' feature spaces fit together. Every enabled destination of a CNN
// layer or of the DVS layer occupies a band of its target layer's input features;
// the bands of one target must fill its input space from feature 0, without gaps or
// overlaps, up to its input feature count, and the routed maps must arrive, after
// pooling, with the size the target expects.
//
// Like the per-record checks these write readable lines to a report and answer
// whether everything passed; they never throw. Routes to a layer past the chip's
// nine, and size comparisons whose pooling factor is 0, are left out: the per-record
// checks report those values.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "mirel2/Configuration.hpp"

namespace mirel2::configuration {

// The band of one route in its target's input features.
struct FeatureRange {
    std::uint64_t sourceLayer = 0;      // CNN layer 0 to 8, or 9 for the DVS layer
    std::uint64_t destinationIndex = 0; // which of the source's two destinations
    std::int32_t bottom = 0;            // first input feature occupied
    std::int32_t top = 0;               // last input feature occupied, included
};

// Per target CNN layer 0 to 8, its incoming bands sorted by bottom; equal bottoms keep
// the order of the sources (CNN layers 0 to 8, destination 0 before 1, then the DVS).
using LayerInputRanges = std::vector<std::vector<FeatureRange>>;

// "DVS" for 9, otherwise "Layer[<index>]".
std::string layerToString(std::uint16_t layer);

LayerInputRanges generateLayerInputRanges(const MirelConfiguration& configuration);

// A block per overlapping pair, and per gap between neighbours.
void reportOverlaps(const std::vector<FeatureRange>& ranges, std::ostream& report);
void reportGaps(const std::vector<FeatureRange>& ranges, std::ostream& report);

// Run in this order by the whole validation; each builds its own ranges.
bool validateContiguousFeatureSpace(const MirelConfiguration& configuration, std::ostream& report);
bool validateFeatureCount(const MirelConfiguration& configuration, std::ostream& report);
bool validateInputFeatureSpaceSize(const MirelConfiguration& configuration, std::ostream& report);

} // namespace mirel2::configuration
