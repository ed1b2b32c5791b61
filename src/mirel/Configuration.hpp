/*
 * Binds the templates of the shared chip design to mirel's Tag and gives the results short names,
 * so that code for this chip need not spell out the template argument. The records, their
 * probe-point enumerations and the checks of single records are reached through
 * mirel::configuration; the limits, the output-size and maximum-memory helpers and the check of a
 * whole configuration through mirel itself. No record or rule is defined here: a change to one
 * belongs in the design's headers, where it also reaches the other chips built on them.
 * Translation takes a MirelConfiguration as it stands, so a caller that wants the report runs the
 * check first.
 */
#pragma once
// The configuration of a mirel chip: the configuration records of the design
// (chip/mireldesign/ConfigRecords.hpp) as mirel's: nine convolution layers, the sensor (DVS)
// layer, the readout, factory and debug settings, as one value record of nested plain
// records; its limits, its validation into a readable report, and its memory helpers.
#include <string>
#include <tuple>

#include "chip/mireldesign/ConfigRecords.hpp"
#include "chip/mireldesign/Validation.hpp"
#include "mirel/Tag.hpp"

namespace mirel::configuration {

namespace design = chip::mireldesign::configuration;

using KernelSectionProbePoint = design::ProbePoints<Tag>::KernelSectionProbePoint;
using NeuronProbePoint = design::ProbePoints<Tag>::NeuronProbePoint;
using LeakProbePoint = design::ProbePoints<Tag>::LeakProbePoint;
using DVSProbePoint = design::ProbePoints<Tag>::DVSProbePoint;
using ReadoutProbePoint = design::ProbePoints<Tag>::ReadoutProbePoint;
using ProbePointRouter0 = design::ProbePoints<Tag>::ProbePointRouter0;
using ProbePointRouter1 = design::ProbePoints<Tag>::ProbePointRouter1;
using ProbePointRouter2 = design::ProbePoints<Tag>::ProbePointRouter2;
using ProbePointRouter3 = design::ProbePoints<Tag>::ProbePointRouter3;

using IOShape = design::IOShape<Tag>;
using CNNLayerDimensions = design::CNNLayerDimensions<Tag>;
using CNNLayerDestination = design::CNNLayerDestination<Tag>;
using CNNLayerConfig = design::CNNLayerConfig<Tag>;
using DVSLayerDestination = design::DVSLayerDestination<Tag>;
using DVSLayerConfig = design::DVSLayerConfig<Tag>;
using ReadoutConfig = design::ReadoutConfig<Tag>;
using TimingControlSRAM = design::TimingControlSRAM<Tag>;
using CNNLayerFactorySettings = design::CNNLayerFactorySettings<Tag>;
using NeuronSetup = design::NeuronSetup<Tag>;
using FactorySettings = design::FactorySettings<Tag>;
using CNNLayerProbePoints = design::CNNLayerProbePoints<Tag>;
using BIST = design::BIST<Tag>;
using CNNLayerDebugConfig = design::CNNLayerDebugConfig<Tag>;
using DebugConfig = design::DebugConfig<Tag>;
using MirelConfiguration = design::Configuration<Tag>;

// Each check writes its findings to the report and answers whether it passed.
using design::validate;
using chip::mireldesign::computeNeuronMemory;
using chip::mireldesign::computeWeightMemory;

} // namespace mirel::configuration

// These registrations stand at global scope, after mirel::configuration has closed, so each names
// its enumeration in full and needs the alias above to be declared first. The text beside each
// type is the alias's qualified name, for example mirel::configuration::KernelSectionProbePoint,
// and not the member of design::ProbePoints<Tag> that it resolves to. Renaming an alias therefore
// means changing both arguments of its line together.
KESTRUM_ENUM(mirel::configuration::KernelSectionProbePoint, "mirel::configuration::KernelSectionProbePoint");
KESTRUM_ENUM(mirel::configuration::NeuronProbePoint, "mirel::configuration::NeuronProbePoint");
KESTRUM_ENUM(mirel::configuration::LeakProbePoint, "mirel::configuration::LeakProbePoint");
KESTRUM_ENUM(mirel::configuration::DVSProbePoint, "mirel::configuration::DVSProbePoint");
KESTRUM_ENUM(mirel::configuration::ReadoutProbePoint, "mirel::configuration::ReadoutProbePoint");
// Each router has an alias of its own and so a line of its own. The digit stands in both the type
// and the text and has to agree, as ProbePointRouter0 does with a text ending in Router0; with the
// digits crossed, one router's enumeration would be registered under another's name.
KESTRUM_ENUM(mirel::configuration::ProbePointRouter0, "mirel::configuration::ProbePointRouter0");
KESTRUM_ENUM(mirel::configuration::ProbePointRouter1, "mirel::configuration::ProbePointRouter1");
KESTRUM_ENUM(mirel::configuration::ProbePointRouter2, "mirel::configuration::ProbePointRouter2");
KESTRUM_ENUM(mirel::configuration::ProbePointRouter3, "mirel::configuration::ProbePointRouter3");

// The checks are compiled once, in Configuration.cpp.
extern template struct chip::mireldesign::Validation<mirel::Tag>;

namespace mirel {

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
using chip::cnn::limits::MAX_INPUT_ADDRESS_INTERPRETATION_MODE;
using chip::cnn::limits::neuronsMemorySize;
using chip::cnn::limits::weightsMemorySize;
using chip::mireldesign::getMaximumNeuronMemory;
using chip::mireldesign::getMaximumWeightMemory;
using chip::mireldesign::getOutputSize;

// The whole check into a fresh report: (valid, report text, empty when valid).
using chip::mireldesign::validateConfiguration;

} // namespace mirel
