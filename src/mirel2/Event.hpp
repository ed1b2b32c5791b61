#pragma once
// Everything that passes between the host and a mirel2 chip: small value records,
// grouped by direction into variants. The alternative order of each variant is its
// index on the wire and in every dispatch, so it never changes.
#include <cstdint>
#include <string>
#include <variant>

#include "kestrum/BatchDeclaration.hpp"
#include "kestrum/Meta.hpp"

namespace mirel2::event {

// ---- chip to host ----------------------------------------------------------------

struct Spike {
    std::uint8_t layer = 0; // 0 to 8, or 9 for the events of output kind 9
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

// ---- reflection tables -------------------------------------------------------------
// Member order is the order of the Python properties, the JSON keys and the binary form.

#define MIREL2_EVENT_FUNCTIONS(TYPE)                                                                  \
    KESTRUM_FUNCTIONS(TYPE, KESTRUM_NAMED_FUNCTION("__eq__", operator==),                             \
                      KESTRUM_NAMED_FUNCTION("__str__", getDescription))

KESTRUM_MEMBERS(mirel2::event::Spike, "mirel2::event::Spike",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(feature), KESTRUM_MEMBER(y), KESTRUM_MEMBER(x),
                 KESTRUM_MEMBER(timestamp)),
                (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::Spike);

KESTRUM_MEMBERS(mirel2::event::DvsEvent, "mirel2::event::DvsEvent",
                (KESTRUM_MEMBER(p), KESTRUM_MEMBER(y), KESTRUM_MEMBER(x), KESTRUM_MEMBER(timestamp)),
                (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::DvsEvent);

KESTRUM_MEMBERS(mirel2::event::InputInterfaceEvent, "mirel2::event::InputInterfaceEvent",
                (KESTRUM_MEMBER(value), KESTRUM_MEMBER(msp)), (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::InputInterfaceEvent);

KESTRUM_MEMBERS(mirel2::event::S2PMonitorEvent, "mirel2::event::S2PMonitorEvent", (KESTRUM_MEMBER(value)),
                (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::S2PMonitorEvent);

KESTRUM_MEMBERS(mirel2::event::NeuronValue, "mirel2::event::NeuronValue",
                (KESTRUM_MEMBER(monitor_tag), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(neuron_state)),
                (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::NeuronValue);

KESTRUM_MEMBERS(mirel2::event::BiasValue, "mirel2::event::BiasValue",
                (KESTRUM_MEMBER(monitor_tag), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(bias)), (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::BiasValue);

KESTRUM_MEMBERS(mirel2::event::WeightValue, "mirel2::event::WeightValue",
                (KESTRUM_MEMBER(monitor_tag), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(weight)),
                (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::WeightValue);

KESTRUM_MEMBERS(mirel2::event::RegisterValue, "mirel2::event::RegisterValue",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(type), KESTRUM_MEMBER(index), KESTRUM_MEMBER(data)),
                (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::RegisterValue);

KESTRUM_MEMBERS(mirel2::event::MemoryValue, "mirel2::event::MemoryValue",
                (KESTRUM_MEMBER(dataSel), KESTRUM_MEMBER(id), KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address),
                 KESTRUM_MEMBER(data)),
                (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::MemoryValue);

KESTRUM_MEMBERS(mirel2::event::ReadoutValue, "mirel2::event::ReadoutValue", (KESTRUM_MEMBER(value)),
                (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::ReadoutValue);

KESTRUM_MEMBERS(mirel2::event::ContextSensitiveEvent, "mirel2::event::ContextSensitiveEvent", (KESTRUM_MEMBER(value)),
                (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::ContextSensitiveEvent);

KESTRUM_MEMBERS(mirel2::event::RouterEvent, "mirel2::event::RouterEvent",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(feature), KESTRUM_MEMBER(y), KESTRUM_MEMBER(x)),
                (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::RouterEvent);

KESTRUM_MEMBERS(mirel2::event::KillSensorPixel, "mirel2::event::KillSensorPixel",
                (KESTRUM_MEMBER(y), KESTRUM_MEMBER(x)), (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::KillSensorPixel);

KESTRUM_MEMBERS(mirel2::event::ResetSensorPixel, "mirel2::event::ResetSensorPixel",
                (KESTRUM_MEMBER(y), KESTRUM_MEMBER(x)), (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::ResetSensorPixel);

KESTRUM_MEMBERS(mirel2::event::WriteNeuronValue, "mirel2::event::WriteNeuronValue",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(neuron_state)),
                (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::WriteNeuronValue);

KESTRUM_MEMBERS(mirel2::event::ReadNeuronValue, "mirel2::event::ReadNeuronValue",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(monitor_tag)),
                (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::ReadNeuronValue);

KESTRUM_MEMBERS(mirel2::event::WriteWeightValue, "mirel2::event::WriteWeightValue",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(weight)),
                (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::WriteWeightValue);

KESTRUM_MEMBERS(mirel2::event::ReadWeightValue, "mirel2::event::ReadWeightValue",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(monitor_tag)),
                (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::ReadWeightValue);

KESTRUM_MEMBERS(mirel2::event::WriteBiasValue, "mirel2::event::WriteBiasValue",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(bias)),
                (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::WriteBiasValue);

KESTRUM_MEMBERS(mirel2::event::ReadBiasValue, "mirel2::event::ReadBiasValue",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(monitor_tag)),
                (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::ReadBiasValue);

KESTRUM_MEMBERS(mirel2::event::WriteRegisterValue, "mirel2::event::WriteRegisterValue",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(type), KESTRUM_MEMBER(index), KESTRUM_MEMBER(data)),
                (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::WriteRegisterValue);

KESTRUM_MEMBERS(mirel2::event::ReadRegisterValue, "mirel2::event::ReadRegisterValue",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(type), KESTRUM_MEMBER(index)), (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::ReadRegisterValue);

KESTRUM_MEMBERS(mirel2::event::WriteMemoryValue, "mirel2::event::WriteMemoryValue",
                (KESTRUM_MEMBER(dataSel), KESTRUM_MEMBER(id), KESTRUM_MEMBER(layer), KESTRUM_MEMBER(type),
                 KESTRUM_MEMBER(address), KESTRUM_MEMBER(data)),
                (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::WriteMemoryValue);

KESTRUM_MEMBERS(mirel2::event::ReadMemoryValue, "mirel2::event::ReadMemoryValue",
                (KESTRUM_MEMBER(dataSel), KESTRUM_MEMBER(id), KESTRUM_MEMBER(layer), KESTRUM_MEMBER(type),
                 KESTRUM_MEMBER(address)),
                (kestrum::Constructor<>{}));
MIREL2_EVENT_FUNCTIONS(mirel2::event::ReadMemoryValue);

KESTRUM_MEMBERS(mirel2::event::CurrentMeasurement, "mirel2::event::CurrentMeasurement",
                (KESTRUM_MEMBER(channel), KESTRUM_MEMBER(value)), (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(mirel2::event::PowerMeasurement, "mirel2::event::PowerMeasurement",
                (KESTRUM_MEMBER(channel), KESTRUM_MEMBER(value)), (kestrum::Constructor<>{}));

#undef MIREL2_EVENT_FUNCTIONS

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
