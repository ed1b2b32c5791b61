#pragma once
// The configuration of a fennic chip: the configuration records of the design
// (chip/mireldesign/ConfigRecords.hpp) as fennic's: nine convolution layers, the DVS layer,
// the readout, factory and debug settings, as one value record of nested plain records;
// its validation into a readable report, and the memory helpers of a layer.
#include <string>
#include <tuple>

#include "chip/mireldesign/ConfigRecords.hpp"
#include "chip/mireldesign/Validation.hpp"
#include "fennic/Tag.hpp"

namespace fennic::configuration {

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
using FennicConfiguration = design::Configuration<Tag>;

// Each check writes its findings to the report and answers whether it passed.
using design::validate;
using chip::mireldesign::computeNeuronMemory;
using chip::mireldesign::computeWeightMemory;

} // namespace fennic::configuration

KESTRUM_ENUM(fennic::configuration::KernelSectionProbePoint, "fennic::configuration::KernelSectionProbePoint");
KESTRUM_ENUM(fennic::configuration::NeuronProbePoint, "fennic::configuration::NeuronProbePoint");
KESTRUM_ENUM(fennic::configuration::LeakProbePoint, "fennic::configuration::LeakProbePoint");
KESTRUM_ENUM(fennic::configuration::DVSProbePoint, "fennic::configuration::DVSProbePoint");
KESTRUM_ENUM(fennic::configuration::ReadoutProbePoint, "fennic::configuration::ReadoutProbePoint");
KESTRUM_ENUM(fennic::configuration::ProbePointRouter0, "fennic::configuration::ProbePointRouter0");
KESTRUM_ENUM(fennic::configuration::ProbePointRouter1, "fennic::configuration::ProbePointRouter1");
KESTRUM_ENUM(fennic::configuration::ProbePointRouter2, "fennic::configuration::ProbePointRouter2");
KESTRUM_ENUM(fennic::configuration::ProbePointRouter3, "fennic::configuration::ProbePointRouter3");

// The checks are compiled once, in Configuration.cpp.
extern template struct chip::mireldesign::Validation<fennic::Tag>;

namespace fennic {

// The whole check into a fresh report: (valid, report text, empty when valid).
using chip::mireldesign::validateConfiguration;

} // namespace fennic
