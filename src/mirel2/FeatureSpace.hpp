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

#include "chip/cnn/FeatureSpace.hpp"
#include "mirel2/Configuration.hpp"

namespace mirel2::configuration {

// The bands, their report blocks and the layer names are those of every chip of the design.
using chip::cnn::FeatureRange;
using chip::cnn::LayerInputRanges;
using chip::cnn::layerToString;
using chip::cnn::reportGaps;
using chip::cnn::reportOverlaps;

LayerInputRanges generateLayerInputRanges(const MirelConfiguration& configuration);

// Run in this order by the whole validation; each builds its own ranges.
bool validateContiguousFeatureSpace(const MirelConfiguration& configuration, std::ostream& report);
bool validateFeatureCount(const MirelConfiguration& configuration, std::ostream& report);
bool validateInputFeatureSpaceSize(const MirelConfiguration& configuration, std::ostream& report);

} // namespace mirel2::configuration
