#pragma once
// Everything that passes between the host and a mirel2 chip: small value records,
// grouped by direction into variants. The alternative order of each variant is its
// index on the wire and in every dispatch, so it never changes.
#include <cstdint>
#include <string>
#include <variant>

#include "chip/cnn/EventRecords.hpp"
#include "kestrum/wire/BatchDeclaration.hpp"
#include "kestrum/meta/Meta.hpp"
#include "mirel2/Tag.hpp"

namespace mirel2::event {

// The records every CNN chip passes (chip/cnn/EventRecords.hpp), as mirel2's.

// ---- chip to host ----------------------------------------------------------------
using Spike = chip::cnn::event::Spike<Tag>;
using DvsEvent = chip::cnn::event::DvsEvent<Tag>;
using InputInterfaceEvent = chip::cnn::event::InputInterfaceEvent<Tag>;
using S2PMonitorEvent = chip::cnn::event::S2PMonitorEvent<Tag>;
using NeuronValue = chip::cnn::event::NeuronValue<Tag>;
using BiasValue = chip::cnn::event::BiasValue<Tag>;
using WeightValue = chip::cnn::event::WeightValue<Tag>;
using RegisterValue = chip::cnn::event::RegisterValue<Tag>;
using MemoryValue = chip::cnn::event::MemoryValue<Tag>;
using ReadoutValue = chip::cnn::event::ReadoutValue<Tag>;
using ContextSensitiveEvent = chip::cnn::event::ContextSensitiveEvent<Tag>;

// ---- host to chip ----------------------------------------------------------------
using RouterEvent = chip::cnn::event::RouterEvent<Tag>;
using KillSensorPixel = chip::cnn::event::KillSensorPixel<Tag>;
using ResetSensorPixel = chip::cnn::event::ResetSensorPixel<Tag>;
using WriteNeuronValue = chip::cnn::event::WriteNeuronValue<Tag>;
using ReadNeuronValue = chip::cnn::event::ReadNeuronValue<Tag>;
using WriteWeightValue = chip::cnn::event::WriteWeightValue<Tag>;
using ReadWeightValue = chip::cnn::event::ReadWeightValue<Tag>;
using WriteBiasValue = chip::cnn::event::WriteBiasValue<Tag>;
using ReadBiasValue = chip::cnn::event::ReadBiasValue<Tag>;
using WriteRegisterValue = chip::cnn::event::WriteRegisterValue<Tag>;
using ReadRegisterValue = chip::cnn::event::ReadRegisterValue<Tag>;
using WriteMemoryValue = chip::cnn::event::WriteMemoryValue<Tag>;
using ReadMemoryValue = chip::cnn::event::ReadMemoryValue<Tag>;

// ---- supply rails of the daughter board --------------------------------------------

struct CurrentMeasurement {
    std::uint8_t channel = 0;
    double value = 0;
};

struct PowerMeasurement {
    std::uint8_t channel = 0;
    double value = 0;
};

using InputEvent = std::variant<RouterEvent, DvsEvent, KillSensorPixel, ResetSensorPixel, WriteNeuronValue,
                                ReadNeuronValue, WriteWeightValue, ReadWeightValue, WriteBiasValue, ReadBiasValue,
                                WriteRegisterValue, ReadRegisterValue, WriteMemoryValue, ReadMemoryValue>;

using OutputEvent = std::variant<Spike, DvsEvent, InputInterfaceEvent, S2PMonitorEvent, NeuronValue, BiasValue,
                                 WeightValue, RegisterValue, MemoryValue, ReadoutValue, ContextSensitiveEvent>;

using Measurement = std::variant<CurrentMeasurement, PowerMeasurement>;

} // namespace mirel2::event

// ---- reflection tables of mirel2's own records ----------------------------------------

KESTRUM_MEMBERS(mirel2::event::CurrentMeasurement, "mirel2::event::CurrentMeasurement",
                (KESTRUM_MEMBER(channel), KESTRUM_MEMBER(value)), (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(mirel2::event::PowerMeasurement, "mirel2::event::PowerMeasurement",
                (KESTRUM_MEMBER(channel), KESTRUM_MEMBER(value)), (kestrum::Constructor<>{}));

template <>
struct kestrum::RegisterImplementation<mirel2::event::InputEvent> {
    static std::string registerName() { return "mirel2::event::InputEvent"; }
};
template <>
struct kestrum::RegisterImplementation<mirel2::event::OutputEvent> {
    static std::string registerName() { return "mirel2::event::OutputEvent"; }
};
template <>
struct kestrum::RegisterImplementation<mirel2::event::Measurement> {
    static std::string registerName() { return "mirel2::event::Measurement"; }
};

// Batches of the variants cross to Python through conversions compiled once, in the
// family's binding unit.
KESTRUM_DECLARE_BATCH(mirel2::event::InputEvent);
KESTRUM_DECLARE_BATCH(mirel2::event::OutputEvent);
KESTRUM_DECLARE_BATCH(mirel2::event::Measurement);
