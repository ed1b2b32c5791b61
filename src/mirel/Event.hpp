#pragma once
// Everything that passes between the host and a mirel chip: the event records of the
// design (chip/mireldesign/EventRecords.hpp) as mirel's, and the two variants they travel in.
#include "chip/mireldesign/EventRecords.hpp"
#include "mirel/Tag.hpp"

namespace mirel::event {

namespace design = chip::mireldesign::event;

// host to chip
using Spike = design::Spike<Tag>;
using RouterEvent = design::RouterEvent<Tag>;
using KillSensorPixel = design::KillSensorPixel<Tag>;
using ResetSensorPixel = design::ResetSensorPixel<Tag>;
using WriteNeuronValue = design::WriteNeuronValue<Tag>;
using ReadNeuronValue = design::ReadNeuronValue<Tag>;
using WriteWeightValue = design::WriteWeightValue<Tag>;
using ReadWeightValue = design::ReadWeightValue<Tag>;
using WriteBiasValue = design::WriteBiasValue<Tag>;
using ReadBiasValue = design::ReadBiasValue<Tag>;
using WriteRegisterValue = design::WriteRegisterValue<Tag>;
using ReadRegisterValue = design::ReadRegisterValue<Tag>;
using WriteMemoryValue = design::WriteMemoryValue<Tag>;
using ReadMemoryValue = design::ReadMemoryValue<Tag>;
using ReadProbe = design::ReadProbe<Tag>;
// chip to host
using DvsEvent = design::DvsEvent<Tag>;
using InputInterfaceEvent = design::InputInterfaceEvent<Tag>;
using NeuronValue = design::NeuronValue<Tag>;
using BiasValue = design::BiasValue<Tag>;
using WeightValue = design::WeightValue<Tag>;
using RegisterValue = design::RegisterValue<Tag>;
using MemoryValue = design::MemoryValue<Tag>;
using BistValue = design::BistValue<Tag>;
using ProbeValue = design::ProbeValue<Tag>;
using ReadoutValue = design::ReadoutValue<Tag>;

using InputEvent = design::InputEvent<Tag>;
using OutputEvent = design::OutputEvent<Tag>;

} // namespace mirel::event
