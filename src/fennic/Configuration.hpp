#pragma once
// The configuration of a fennic chip: nine convolution layers, the DVS layer, the
// readout, factory and debug settings, as one value record of nested plain records of
// the mirel design's shape, its validation into a readable report, and the memory
// helpers of a layer.
//
// Every member is reflected; the tables fix the order of Python properties, JSON keys,
// the binary form and remote member indices. The DVS layer's table names each of its 18
// members once.
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "chip/mireldesign/ConfigRecords.hpp"
#include "chip/mireldesign/FeatureRange.hpp"

namespace fennic::configuration {
#define MIRELDESIGN_ROOT FennicConfiguration
#include "chip/mireldesign/ConfigRecords.inc"
} // namespace fennic::configuration

#define MIRELDESIGN_NAMESPACE fennic::configuration
#define MIRELDESIGN_NAMESPACE_TEXT "fennic::configuration"
#define MIRELDESIGN_DVS_EXTRA_ROWS
#include "chip/mireldesign/ConfigTables.inc"

namespace fennic {

// The whole check into a fresh report: (valid, report text, empty when valid).
std::tuple<bool, std::string> validateConfiguration(configuration::FennicConfiguration configuration);

} // namespace fennic

namespace fennic::configuration {
#define MIRELDESIGN_ROOT FennicConfiguration
#include "chip/mireldesign/ValidationFunctions.inc"
} // namespace fennic::configuration
