#pragma once
// Everything that passes between the host and a fennic chip: the event records of the
// design (chip/mireldesign/EventRecords.hpp) as fennic's, every member reflected (the
// timestamps included), and the two variants they travel in; and the dev kit's power-rail
// measurements.
#include <cstdint>
#include <variant>

#include "chip/mireldesign/EventRecords.hpp"
#include "fennic/Tag.hpp"

namespace fennic::event {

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

// One reading of a rail's monitor: the rail's number and volts, amperes or watts. No
// equality: two readings are two events.
struct VoltageMeasurement {
    std::uint8_t channel = 0;
    double value = 0.0;
};
struct CurrentMeasurement {
    std::uint8_t channel = 0;
    double value = 0.0;
};
struct PowerMeasurement {
    std::uint8_t channel = 0;
    double value = 0.0;
};
using Measurement = std::variant<VoltageMeasurement, CurrentMeasurement, PowerMeasurement>;

} // namespace fennic::event

KESTRUM_MEMBERS(fennic::event::VoltageMeasurement, "fennic::event::VoltageMeasurement",
                (KESTRUM_MEMBER(channel), KESTRUM_MEMBER(value)), (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(fennic::event::CurrentMeasurement, "fennic::event::CurrentMeasurement",
                (KESTRUM_MEMBER(channel), KESTRUM_MEMBER(value)), (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(fennic::event::PowerMeasurement, "fennic::event::PowerMeasurement",
                (KESTRUM_MEMBER(channel), KESTRUM_MEMBER(value)), (kestrum::Constructor<>{}));
KESTRUM_VARIANT("fennic::event::Measurement", fennic::event::Measurement);
