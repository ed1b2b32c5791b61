#pragma once
// Everything that passes between the host and a mirel2b chip: small value records,
// grouped by direction into variants. The alternative order of each variant is its
// index on the wire and in every dispatch, so it never changes. DvsEvent is one record
// in both directions.
#include <cstdint>
#include <string>
#include <variant>

#include "chip/cnn/EventRecords.hpp"
#include "kestrum/meta/Meta.hpp"
#include "mirel2b/Tag.hpp"

namespace mirel2b::event {

// The records every CNN chip passes (chip/cnn/EventRecords.hpp), as mirel2b's.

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

// The DVS filter block's records compare and describe nothing: nothing in the system
// needs them to, and Python keeps identity equality for them.
struct FilterDvsEvent {
    std::uint8_t x = 0;
    std::uint8_t y = 0;
    bool p = false;
};

struct FilterValueCurrent {
    std::uint16_t counterData = 0;
};

struct FilterValuePrevious {
    std::uint16_t counterData = 0;
};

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

// Cells of the DVS filter block.
struct WriteFilterValue {
    std::uint8_t x = 0;
    std::uint8_t y = 0;
    std::uint16_t data = 0;
};

struct ReadFilterValue {
    std::uint8_t x = 0;
    std::uint8_t y = 0;
};

using OutputEvent =
    std::variant<Spike, DvsEvent, InputInterfaceEvent, S2PMonitorEvent, NeuronValue, BiasValue, WeightValue,
                 RegisterValue, MemoryValue, ReadoutValue, ContextSensitiveEvent, FilterDvsEvent, FilterValueCurrent,
                 FilterValuePrevious>;

using InputEvent =
    std::variant<RouterEvent, DvsEvent, KillSensorPixel, ResetSensorPixel, WriteNeuronValue, ReadNeuronValue,
                 WriteWeightValue, ReadWeightValue, WriteBiasValue, ReadBiasValue, WriteRegisterValue,
                 ReadRegisterValue, WriteMemoryValue, ReadMemoryValue, WriteFilterValue, ReadFilterValue>;

} // namespace mirel2b::event

// ---- reflection tables of mirel2b's own records ----------------------------------------

KESTRUM_MEMBERS(mirel2b::event::FilterDvsEvent, "mirel2b::event::FilterDvsEvent",
                (KESTRUM_MEMBER(x), KESTRUM_MEMBER(y), KESTRUM_MEMBER(p)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2b::event::FilterValueCurrent, "mirel2b::event::FilterValueCurrent",
                (KESTRUM_MEMBER(counterData)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2b::event::FilterValuePrevious, "mirel2b::event::FilterValuePrevious",
                (KESTRUM_MEMBER(counterData)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2b::event::WriteFilterValue, "mirel2b::event::WriteFilterValue",
                (KESTRUM_MEMBER(x), KESTRUM_MEMBER(y), KESTRUM_MEMBER(data)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2b::event::ReadFilterValue, "mirel2b::event::ReadFilterValue",
                (KESTRUM_MEMBER(x), KESTRUM_MEMBER(y)),
                (kestrum::Constructor<>{}));

template <>
struct kestrum::RegisterImplementation<mirel2b::event::InputEvent> {
    static std::string registerName() { return "mirel2b::event::InputEvent"; }
};
template <>
struct kestrum::RegisterImplementation<mirel2b::event::OutputEvent> {
    static std::string registerName() { return "mirel2b::event::OutputEvent"; }
};
