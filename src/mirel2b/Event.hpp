#pragma once
// Everything that passes between the host and a mirel2b chip: small value records,
// grouped by direction into variants. The alternative order of each variant is its
// index on the wire and in every dispatch, so it never changes. DvsEvent is one record
// in both directions.
#include <cstdint>
#include <string>
#include <variant>

#include "kestrum/Meta.hpp"

namespace mirel2b::event {

// ---- chip to host ----------------------------------------------------------------

// A neuron of `layer` fired at output `feature`, position (x, y); layer 9 comes from its
// own output kind, with 7-bit coordinates and a 1-bit feature.
struct Spike {
    std::uint8_t layer = 0;
    std::uint16_t feature = 0;
    std::uint8_t y = 0;
    std::uint8_t x = 0;
    std::uint32_t timestamp = 0;

    bool operator==(const Spike&) const = default;
    std::string getDescription() const;
};

// Reported by the chip, or injected into its DVS layer (the timestamp is not sent then).
struct DvsEvent {
    bool p = false;
    std::uint8_t y = 0;
    std::uint8_t x = 0;
    std::uint32_t timestamp = 0;

    bool operator==(const DvsEvent&) const = default;
    std::string getDescription() const;
};

struct InputInterfaceEvent {
    std::uint32_t value = 0;
    bool msp = false;

    bool operator==(const InputInterfaceEvent&) const = default;
    std::string getDescription() const;
};

struct S2PMonitorEvent {
    std::uint32_t value = 0;

    bool operator==(const S2PMonitorEvent&) const = default;
    std::string getDescription() const;
};

// Answers to neuron, bias and weight reads; the tag is the one the read carried.
struct NeuronValue {
    std::uint8_t monitor_tag = 0;
    bool kill = false;
    std::int16_t neuron_state = 0;

    bool operator==(const NeuronValue&) const = default;
    std::string getDescription() const;
};

struct BiasValue {
    std::uint8_t monitor_tag = 0;
    bool kill = false;
    std::int16_t bias = 0;

    bool operator==(const BiasValue&) const = default;
    std::string getDescription() const;
};

struct WeightValue {
    std::uint8_t monitor_tag = 0;
    bool kill = false;
    std::int8_t weight = 0;

    bool operator==(const WeightValue&) const = default;
    std::string getDescription() const;
};

// A reply to a pending register or memory request: the request's address, the reply's data.
struct RegisterValue {
    std::uint8_t layer = 0;
    std::uint8_t type = 0;
    std::uint8_t index = 0;
    std::uint16_t data = 0;

    bool operator==(const RegisterValue&) const = default;
    std::string getDescription() const;
};

struct MemoryValue {
    std::uint8_t dataSel = 0;
    std::uint8_t id = 0;
    std::uint8_t layer = 0;
    std::uint16_t address = 0;
    std::uint16_t data = 0;

    bool operator==(const MemoryValue&) const = default;
    std::string getDescription() const;
};

// A reply word that arrived while no request was pending.
struct ReadoutValue {
    std::uint32_t value = 0;

    bool operator==(const ReadoutValue&) const = default;
    std::string getDescription() const;
};

// A raw reply word; resolved against the request it answers before a user sees it.
struct ContextSensitiveEvent {
    std::uint32_t value = 0;

    bool operator==(const ContextSensitiveEvent&) const = default;
    std::string getDescription() const;
};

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

struct RouterEvent {
    std::uint8_t layer = 0;
    std::uint16_t feature = 0;
    std::uint8_t y = 0;
    std::uint8_t x = 0;

    bool operator==(const RouterEvent&) const = default;
    std::string getDescription() const;
};

struct KillSensorPixel {
    std::uint8_t y = 0;
    std::uint8_t x = 0;

    bool operator==(const KillSensorPixel&) const = default;
    std::string getDescription() const;
};

struct ResetSensorPixel {
    std::uint8_t y = 0;
    std::uint8_t x = 0;

    bool operator==(const ResetSensorPixel&) const = default;
    std::string getDescription() const;
};

// Neuron, weight and bias memories of CNN layers 0 to 8.
struct WriteNeuronValue {
    std::uint8_t layer = 0;
    std::uint32_t address = 0;
    bool kill = false;
    std::int16_t neuron_state = 0;

    bool operator==(const WriteNeuronValue&) const = default;
    std::string getDescription() const;
};

struct ReadNeuronValue {
    std::uint8_t layer = 0;
    std::uint32_t address = 0;
    std::uint8_t monitor_tag = 0;

    bool operator==(const ReadNeuronValue&) const = default;
    std::string getDescription() const;
};

struct WriteWeightValue {
    std::uint8_t layer = 0;
    std::uint32_t address = 0;
    bool kill = false;
    std::int8_t weight = 0;

    bool operator==(const WriteWeightValue&) const = default;
    std::string getDescription() const;
};

struct ReadWeightValue {
    std::uint8_t layer = 0;
    std::uint32_t address = 0;
    std::uint8_t monitor_tag = 0;

    bool operator==(const ReadWeightValue&) const = default;
    std::string getDescription() const;
};

struct WriteBiasValue {
    std::uint8_t layer = 0;
    std::uint32_t address = 0;
    bool kill = false;
    std::int16_t bias = 0;

    bool operator==(const WriteBiasValue&) const = default;
    std::string getDescription() const;
};

struct ReadBiasValue {
    std::uint8_t layer = 0;
    std::uint32_t address = 0;
    std::uint8_t monitor_tag = 0;

    bool operator==(const ReadBiasValue&) const = default;
    std::string getDescription() const;
};

// Registers and memories addressed in full by every access.
struct WriteRegisterValue {
    std::uint8_t layer = 0;
    std::uint8_t type = 0;
    std::uint8_t index = 0;
    std::uint16_t data = 0;

    bool operator==(const WriteRegisterValue&) const = default;
    std::string getDescription() const;
};

struct ReadRegisterValue {
    std::uint8_t layer = 0;
    std::uint8_t type = 0;
    std::uint8_t index = 0;

    bool operator==(const ReadRegisterValue&) const = default;
    std::string getDescription() const;
};

struct WriteMemoryValue {
    std::uint8_t dataSel = 0;
    std::uint8_t id = 0;
    std::uint8_t layer = 0;
    std::uint8_t type = 0;
    std::uint16_t address = 0;
    std::uint16_t data = 0;

    bool operator==(const WriteMemoryValue&) const = default;
    std::string getDescription() const;
};

struct ReadMemoryValue {
    std::uint8_t dataSel = 0;
    std::uint8_t id = 0;
    std::uint8_t layer = 0;
    std::uint8_t type = 0;
    std::uint16_t address = 0;

    bool operator==(const ReadMemoryValue&) const = default;
    std::string getDescription() const;
};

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

// ---- reflection tables -------------------------------------------------------------
// Member order is the order of the Python properties, the JSON keys and the binary form.

#define MIREL2B_EVENT_FUNCTIONS(TYPE)                                                                 \
    KESTRUM_FUNCTIONS(TYPE, KESTRUM_NAMED_FUNCTION("__eq__", operator==),                             \
                      KESTRUM_NAMED_FUNCTION("__str__", getDescription))

KESTRUM_MEMBERS(mirel2b::event::Spike, "mirel2b::event::Spike",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(feature), KESTRUM_MEMBER(y), KESTRUM_MEMBER(x), KESTRUM_MEMBER(timestamp)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::Spike);

KESTRUM_MEMBERS(mirel2b::event::DvsEvent, "mirel2b::event::DvsEvent",
                (KESTRUM_MEMBER(p), KESTRUM_MEMBER(y), KESTRUM_MEMBER(x), KESTRUM_MEMBER(timestamp)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::DvsEvent);

KESTRUM_MEMBERS(mirel2b::event::InputInterfaceEvent, "mirel2b::event::InputInterfaceEvent",
                (KESTRUM_MEMBER(value), KESTRUM_MEMBER(msp)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::InputInterfaceEvent);

KESTRUM_MEMBERS(mirel2b::event::S2PMonitorEvent, "mirel2b::event::S2PMonitorEvent",
                (KESTRUM_MEMBER(value)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::S2PMonitorEvent);

KESTRUM_MEMBERS(mirel2b::event::NeuronValue, "mirel2b::event::NeuronValue",
                (KESTRUM_MEMBER(monitor_tag), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(neuron_state)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::NeuronValue);

KESTRUM_MEMBERS(mirel2b::event::BiasValue, "mirel2b::event::BiasValue",
                (KESTRUM_MEMBER(monitor_tag), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(bias)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::BiasValue);

KESTRUM_MEMBERS(mirel2b::event::WeightValue, "mirel2b::event::WeightValue",
                (KESTRUM_MEMBER(monitor_tag), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(weight)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::WeightValue);

KESTRUM_MEMBERS(mirel2b::event::RegisterValue, "mirel2b::event::RegisterValue",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(type), KESTRUM_MEMBER(index), KESTRUM_MEMBER(data)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::RegisterValue);

KESTRUM_MEMBERS(mirel2b::event::MemoryValue, "mirel2b::event::MemoryValue",
                (KESTRUM_MEMBER(dataSel), KESTRUM_MEMBER(id), KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(data)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::MemoryValue);

KESTRUM_MEMBERS(mirel2b::event::ReadoutValue, "mirel2b::event::ReadoutValue",
                (KESTRUM_MEMBER(value)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::ReadoutValue);

KESTRUM_MEMBERS(mirel2b::event::ContextSensitiveEvent, "mirel2b::event::ContextSensitiveEvent",
                (KESTRUM_MEMBER(value)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::ContextSensitiveEvent);

KESTRUM_MEMBERS(mirel2b::event::FilterDvsEvent, "mirel2b::event::FilterDvsEvent",
                (KESTRUM_MEMBER(x), KESTRUM_MEMBER(y), KESTRUM_MEMBER(p)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2b::event::FilterValueCurrent, "mirel2b::event::FilterValueCurrent",
                (KESTRUM_MEMBER(counterData)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2b::event::FilterValuePrevious, "mirel2b::event::FilterValuePrevious",
                (KESTRUM_MEMBER(counterData)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2b::event::RouterEvent, "mirel2b::event::RouterEvent",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(feature), KESTRUM_MEMBER(y), KESTRUM_MEMBER(x)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::RouterEvent);

KESTRUM_MEMBERS(mirel2b::event::KillSensorPixel, "mirel2b::event::KillSensorPixel",
                (KESTRUM_MEMBER(y), KESTRUM_MEMBER(x)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::KillSensorPixel);

KESTRUM_MEMBERS(mirel2b::event::ResetSensorPixel, "mirel2b::event::ResetSensorPixel",
                (KESTRUM_MEMBER(y), KESTRUM_MEMBER(x)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::ResetSensorPixel);

KESTRUM_MEMBERS(mirel2b::event::WriteNeuronValue, "mirel2b::event::WriteNeuronValue",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(neuron_state)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::WriteNeuronValue);

KESTRUM_MEMBERS(mirel2b::event::ReadNeuronValue, "mirel2b::event::ReadNeuronValue",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(monitor_tag)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::ReadNeuronValue);

KESTRUM_MEMBERS(mirel2b::event::WriteWeightValue, "mirel2b::event::WriteWeightValue",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(weight)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::WriteWeightValue);

KESTRUM_MEMBERS(mirel2b::event::ReadWeightValue, "mirel2b::event::ReadWeightValue",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(monitor_tag)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::ReadWeightValue);

KESTRUM_MEMBERS(mirel2b::event::WriteBiasValue, "mirel2b::event::WriteBiasValue",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(bias)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::WriteBiasValue);

KESTRUM_MEMBERS(mirel2b::event::ReadBiasValue, "mirel2b::event::ReadBiasValue",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(monitor_tag)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::ReadBiasValue);

KESTRUM_MEMBERS(mirel2b::event::WriteRegisterValue, "mirel2b::event::WriteRegisterValue",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(type), KESTRUM_MEMBER(index), KESTRUM_MEMBER(data)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::WriteRegisterValue);

KESTRUM_MEMBERS(mirel2b::event::ReadRegisterValue, "mirel2b::event::ReadRegisterValue",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(type), KESTRUM_MEMBER(index)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::ReadRegisterValue);

KESTRUM_MEMBERS(mirel2b::event::WriteMemoryValue, "mirel2b::event::WriteMemoryValue",
                (KESTRUM_MEMBER(dataSel), KESTRUM_MEMBER(id), KESTRUM_MEMBER(layer), KESTRUM_MEMBER(type), KESTRUM_MEMBER(address), KESTRUM_MEMBER(data)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::WriteMemoryValue);

KESTRUM_MEMBERS(mirel2b::event::ReadMemoryValue, "mirel2b::event::ReadMemoryValue",
                (KESTRUM_MEMBER(dataSel), KESTRUM_MEMBER(id), KESTRUM_MEMBER(layer), KESTRUM_MEMBER(type), KESTRUM_MEMBER(address)),
                (kestrum::Constructor<>{}));
MIREL2B_EVENT_FUNCTIONS(mirel2b::event::ReadMemoryValue);

KESTRUM_MEMBERS(mirel2b::event::WriteFilterValue, "mirel2b::event::WriteFilterValue",
                (KESTRUM_MEMBER(x), KESTRUM_MEMBER(y), KESTRUM_MEMBER(data)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2b::event::ReadFilterValue, "mirel2b::event::ReadFilterValue",
                (KESTRUM_MEMBER(x), KESTRUM_MEMBER(y)),
                (kestrum::Constructor<>{}));

#undef MIREL2B_EVENT_FUNCTIONS

template <>
struct kestrum::RegisterImplementation<mirel2b::event::InputEvent> {
    static std::string registerName() { return "mirel2b::event::InputEvent"; }
};
template <>
struct kestrum::RegisterImplementation<mirel2b::event::OutputEvent> {
    static std::string registerName() { return "mirel2b::event::OutputEvent"; }
};
