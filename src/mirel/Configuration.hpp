#pragma once
// The configuration of a mirel chip: nine convolution layers, the sensor (DVS) layer,
// the readout, factory and debug settings, as one value record of nested plain records
// (shared in shape with the other chips of its design), its limits, its validation
// into a readable report, and its register words.
//
// Every member is reflected; the tables fix the order of Python properties, JSON keys,
// the binary form and remote member indices. The DVS layer's table names off_channel
// twice: stored JSON, binary archives and remote peers rely on its 19 rows.
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "chip/mireldesign/ConfigRecords.hpp"
#include "chip/mireldesign/FeatureRange.hpp"

namespace mirel::configuration {
#define MIRELDESIGN_ROOT MirelConfiguration
#include "chip/mireldesign/ConfigRecords.inc"
} // namespace mirel::configuration

#define MIRELDESIGN_NAMESPACE mirel::configuration
#define MIRELDESIGN_NAMESPACE_TEXT "mirel::configuration"
#define MIRELDESIGN_DVS_EXTRA_ROWS KESTRUM_REPEATED_MEMBER(off_channel),
#include "chip/mireldesign/ConfigTables.inc"

namespace mirel {

// The chip's limits: those of the CNN chips.
using chip::cnn::limits::CNN_DESTINATION_MAX_FEATURE_SHIFT;
using chip::cnn::limits::CNN_DESTINATION_MIN_FEATURE_SHIFT;
using chip::cnn::limits::CNN_MAX_FEATURE_NUMBER;
using chip::cnn::limits::CNN_MAX_HIGH_THRESHOLD;
using chip::cnn::limits::CNN_MAX_INPUT_FEATURE_SIZE;
using chip::cnn::limits::CNN_MAX_KERNEL_SIZE;
using chip::cnn::limits::CNN_MAX_LOW_THRESHOLD;
using chip::cnn::limits::CNN_MAX_OUTPUT_FEATURE_SIZE;
using chip::cnn::limits::CNN_MAX_PADDING;
using chip::cnn::limits::CNN_MIN_FEATURE_NUMBER;
using chip::cnn::limits::CNN_MIN_HIGH_THRESHOLD;
using chip::cnn::limits::CNN_MIN_INPUT_FEATURE_SIZE;
using chip::cnn::limits::CNN_MIN_KERNEL_SIZE;
using chip::cnn::limits::CNN_MIN_LOW_THRESHOLD;
using chip::cnn::limits::CNN_MIN_OUTPUT_FEATURE_SIZE;
using chip::cnn::limits::CNN_MIN_PADDING;
using chip::cnn::limits::CNN_POOLING_VALUES;
using chip::cnn::limits::CNN_STRIDE_VALUES;
using chip::cnn::limits::DVS_CURRENT_CONTROL_MAX;
using chip::cnn::limits::DVS_CURRENT_CONTROL_MIN;
using chip::cnn::limits::DVS_MAX_ORDINATE;
using chip::cnn::limits::DVS_MIN_ORDINATE;
using chip::cnn::limits::DVS_POOLING_VALUES;
using chip::mireldesign::getMaximumNeuronMemory;
using chip::mireldesign::getMaximumWeightMemory;
using chip::mireldesign::getOutputSize;
using chip::cnn::limits::MAX_INPUT_ADDRESS_INTERPRETATION_MODE;
using chip::cnn::limits::neuronsMemorySize;
using chip::cnn::limits::weightsMemorySize;

// The whole check into a fresh report: (valid, report text, empty when valid).
std::tuple<bool, std::string> validateConfiguration(configuration::MirelConfiguration configuration);

} // namespace mirel

namespace mirel::configuration {
#define MIRELDESIGN_ROOT MirelConfiguration
#include "chip/mireldesign/ValidationFunctions.inc"
} // namespace mirel::configuration
