#pragma once
// The event records of the chips built on this design, as class templates over a
// family's tag (Tag.hpp), with the two variants they travel in.
//
// Members are in the chip's documented order, which is also the order of the reflected
// tables (JSON keys, binary form, Python properties). Every record compares all its
// fields; the timestamp of the five output records that a family keeps out of its tables
// is compared too, though it never leaves the process.
#include <cstdint>
#include <variant>

#include "chip/mireldesign/Tag.hpp"
#include "kestrum/meta/Meta.hpp"

namespace chip::mireldesign::event {

// ---- host to chip ----------------------------------------------------------------------

template <class Tag>
struct Spike {
    std::uint8_t layer = 0;
    std::uint16_t feature = 0;
    std::uint8_t y = 0;
    std::uint8_t x = 0;
    std::uint32_t timestamp = 0;
    bool operator==(const Spike&) const = default;
};

template <class Tag>
struct RouterEvent {
    std::uint8_t layer = 0;
    std::uint16_t feature = 0;
    std::uint8_t y = 0;
    std::uint8_t x = 0;
    bool operator==(const RouterEvent&) const = default;
};

template <class Tag>
struct KillSensorPixel {
    std::uint8_t y = 0;
    std::uint8_t x = 0;
    bool operator==(const KillSensorPixel&) const = default;
};

template <class Tag>
struct ResetSensorPixel {
    bool operator==(const ResetSensorPixel&) const = default;
};

template <class Tag>
struct WriteNeuronValue {
    std::uint8_t layer = 0;
    std::uint32_t address = 0;
    bool kill = false;
    std::int16_t neuron_state = 0;
    bool operator==(const WriteNeuronValue&) const = default;
};

template <class Tag>
struct ReadNeuronValue {
    std::uint8_t layer = 0;
    std::uint32_t address = 0;
    std::uint8_t monitor_tag = 0;
    bool operator==(const ReadNeuronValue&) const = default;
};

template <class Tag>
struct WriteWeightValue {
    std::uint8_t layer = 0;
    std::uint32_t address = 0;
    bool kill = false;
    std::int8_t weight = 0;
    bool operator==(const WriteWeightValue&) const = default;
};

template <class Tag>
struct ReadWeightValue {
    std::uint8_t layer = 0;
    std::uint32_t address = 0;
    std::uint8_t monitor_tag = 0;
    bool operator==(const ReadWeightValue&) const = default;
};

template <class Tag>
struct WriteBiasValue {
    std::uint8_t layer = 0;
    std::uint32_t address = 0;
    bool kill = false;
    std::int16_t bias = 0;
    bool operator==(const WriteBiasValue&) const = default;
};

template <class Tag>
struct ReadBiasValue {
    std::uint8_t layer = 0;
    std::uint32_t address = 0;
    std::uint8_t monitor_tag = 0;
    bool operator==(const ReadBiasValue&) const = default;
};

template <class Tag>
struct WriteRegisterValue {
    std::uint8_t layer = 0;
    std::uint8_t index = 0;
    std::uint16_t data = 0;
    bool operator==(const WriteRegisterValue&) const = default;
};

template <class Tag>
struct ReadRegisterValue {
    std::uint8_t layer = 0;
    std::uint8_t index = 0;
    bool operator==(const ReadRegisterValue&) const = default;
};

template <class Tag>
struct WriteMemoryValue {
    std::uint8_t layer = 0;
    std::uint16_t address = 0;
    std::uint16_t data = 0;
    bool operator==(const WriteMemoryValue&) const = default;
};

template <class Tag>
struct ReadMemoryValue {
    std::uint8_t layer = 0;
    std::uint16_t address = 0;
    bool operator==(const ReadMemoryValue&) const = default;
};

template <class Tag>
struct ReadProbe {
    std::uint8_t core = 0;
    bool operator==(const ReadProbe&) const = default;
};

// ---- chip to host ----------------------------------------------------------------------

template <class Tag>
struct DvsEvent {
    bool p = false;
    std::uint8_t y = 0;
    std::uint8_t x = 0;
    std::uint8_t layer = 1;
    std::uint32_t timestamp = 0;
    bool operator==(const DvsEvent&) const = default;
};

template <class Tag>
struct InputInterfaceEvent {
    std::uint32_t value = 0;
    bool msp = false;
    std::uint32_t timestamp = 0;
    bool operator==(const InputInterfaceEvent&) const = default;
};

template <class Tag>
struct NeuronValue {
    std::uint8_t monitor_tag = 0;
    bool kill = false;
    std::int16_t neuron_state = 0;
    std::uint32_t timestamp = 0;
    bool operator==(const NeuronValue&) const = default;
};

template <class Tag>
struct BiasValue {
    std::uint8_t monitor_tag = 0;
    bool kill = false;
    std::int16_t bias = 0;
    std::uint32_t timestamp = 0;
    bool operator==(const BiasValue&) const = default;
};

template <class Tag>
struct WeightValue {
    std::uint8_t monitor_tag = 0;
    bool kill = false;
    std::int8_t weight = 0;
    std::uint32_t timestamp = 0;
    bool operator==(const WeightValue&) const = default;
};

template <class Tag>
struct RegisterValue {
    std::uint8_t layer = 0;
    std::uint8_t index = 0;
    std::uint16_t data = 0;
    std::uint32_t timestamp = 0;
    bool operator==(const RegisterValue&) const = default;
};

template <class Tag>
struct MemoryValue {
    std::uint8_t layer = 0;
    std::uint16_t address = 0;
    std::uint16_t data = 0;
    std::uint32_t timestamp = 0;
    bool operator==(const MemoryValue&) const = default;
};

template <class Tag>
struct BistValue {
    std::uint8_t layer = 0;
    std::uint16_t address = 0;
    std::uint8_t block = 0;
    std::uint8_t wordPart = 0;
    std::uint8_t type = 0;
    std::uint16_t data = 0;
    std::uint16_t expected = 0;
    std::uint8_t errorCode = 0;
    bool operator==(const BistValue&) const = default;
};

template <class Tag>
struct ProbeValue {
    std::uint8_t core = 0;
    std::uint8_t value = 0;
    bool operator==(const ProbeValue&) const = default;
};

template <class Tag>
struct ReadoutValue {
    std::uint32_t value = 0;
    bool operator==(const ReadoutValue&) const = default;
};

// The two sums, in their fixed alternative order (the index on the wire and in every
// dispatch); Spike is the first alternative of both.
template <class Tag>
using InputEvent = std::variant<Spike<Tag>, RouterEvent<Tag>, KillSensorPixel<Tag>, ResetSensorPixel<Tag>,
                                WriteNeuronValue<Tag>, ReadNeuronValue<Tag>, WriteWeightValue<Tag>,
                                ReadWeightValue<Tag>, WriteBiasValue<Tag>, ReadBiasValue<Tag>,
                                WriteRegisterValue<Tag>, ReadRegisterValue<Tag>, WriteMemoryValue<Tag>,
                                ReadMemoryValue<Tag>, ReadProbe<Tag>>;
template <class Tag>
using OutputEvent = std::variant<Spike<Tag>, DvsEvent<Tag>, InputInterfaceEvent<Tag>, NeuronValue<Tag>,
                                 BiasValue<Tag>, WeightValue<Tag>, RegisterValue<Tag>, MemoryValue<Tag>,
                                 BistValue<Tag>, ProbeValue<Tag>, ReadoutValue<Tag>>;

} // namespace chip::mireldesign::event

// ---- Reflection tables ---------------------------------------------------------------------
// Every record is registered as "<Tag::eventNamespace>::<record>", with equality as its
// one method. The five records with a timestamp beside their reading have two tables: a
// family that keeps the timestamp in the process leaves it out, the other reflects it last.

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::event::Spike<Tag>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(feature), KESTRUM_MEMBER(y), KESTRUM_MEMBER(x),
                          KESTRUM_MEMBER(timestamp)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::Spike<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "Spike", chip::mireldesign::event::Spike<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::event::RouterEvent<Tag>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(feature), KESTRUM_MEMBER(y), KESTRUM_MEMBER(x)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::RouterEvent<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "RouterEvent", chip::mireldesign::event::RouterEvent<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::event::KillSensorPixel<Tag>,
                         (KESTRUM_MEMBER(y), KESTRUM_MEMBER(x)), (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::KillSensorPixel<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "KillSensorPixel", chip::mireldesign::event::KillSensorPixel<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::event::ResetSensorPixel<Tag>, (), (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::ResetSensorPixel<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "ResetSensorPixel",
                    chip::mireldesign::event::ResetSensorPixel<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::event::WriteNeuronValue<Tag>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(kill),
                          KESTRUM_MEMBER(neuron_state)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::WriteNeuronValue<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "WriteNeuronValue",
                    chip::mireldesign::event::WriteNeuronValue<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::event::ReadNeuronValue<Tag>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(monitor_tag)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::ReadNeuronValue<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "ReadNeuronValue", chip::mireldesign::event::ReadNeuronValue<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::event::WriteWeightValue<Tag>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(kill),
                          KESTRUM_MEMBER(weight)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::WriteWeightValue<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "WriteWeightValue",
                    chip::mireldesign::event::WriteWeightValue<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::event::ReadWeightValue<Tag>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(monitor_tag)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::ReadWeightValue<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "ReadWeightValue", chip::mireldesign::event::ReadWeightValue<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::event::WriteBiasValue<Tag>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(bias)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::WriteBiasValue<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "WriteBiasValue", chip::mireldesign::event::WriteBiasValue<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::event::ReadBiasValue<Tag>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(monitor_tag)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::ReadBiasValue<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "ReadBiasValue", chip::mireldesign::event::ReadBiasValue<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::event::WriteRegisterValue<Tag>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(index), KESTRUM_MEMBER(data)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::WriteRegisterValue<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "WriteRegisterValue",
                    chip::mireldesign::event::WriteRegisterValue<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::event::ReadRegisterValue<Tag>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(index)), (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::ReadRegisterValue<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "ReadRegisterValue",
                    chip::mireldesign::event::ReadRegisterValue<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::event::WriteMemoryValue<Tag>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(data)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::WriteMemoryValue<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "WriteMemoryValue",
                    chip::mireldesign::event::WriteMemoryValue<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::event::ReadMemoryValue<Tag>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address)), (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::ReadMemoryValue<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "ReadMemoryValue", chip::mireldesign::event::ReadMemoryValue<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::event::ReadProbe<Tag>, (KESTRUM_MEMBER(core)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::ReadProbe<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "ReadProbe", chip::mireldesign::event::ReadProbe<Tag>);

KESTRUM_TEMPLATE_MEMBERS_EXCEPT(chip::mireldesign::KeepsTimestamps Tag, chip::mireldesign::event::DvsEvent<Tag>,
                                (KESTRUM_MEMBER(p), KESTRUM_MEMBER(y), KESTRUM_MEMBER(x), KESTRUM_MEMBER(layer)),
                                (kestrum::Constructor<>{}), (KESTRUM_LEFT_OUT(timestamp)));
KESTRUM_TEMPLATE_MEMBERS(chip::mireldesign::ReflectsTimestamps Tag, chip::mireldesign::event::DvsEvent<Tag>,
                         (KESTRUM_MEMBER(p), KESTRUM_MEMBER(y), KESTRUM_MEMBER(x), KESTRUM_MEMBER(layer),
                          KESTRUM_MEMBER(timestamp)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::DvsEvent<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "DvsEvent", chip::mireldesign::event::DvsEvent<Tag>);

KESTRUM_TEMPLATE_MEMBERS_EXCEPT(chip::mireldesign::KeepsTimestamps Tag,
                                chip::mireldesign::event::InputInterfaceEvent<Tag>,
                                (KESTRUM_MEMBER(value), KESTRUM_MEMBER(msp)), (kestrum::Constructor<>{}),
                                (KESTRUM_LEFT_OUT(timestamp)));
KESTRUM_TEMPLATE_MEMBERS(chip::mireldesign::ReflectsTimestamps Tag, chip::mireldesign::event::InputInterfaceEvent<Tag>,
                         (KESTRUM_MEMBER(value), KESTRUM_MEMBER(msp), KESTRUM_MEMBER(timestamp)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::InputInterfaceEvent<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "InputInterfaceEvent",
                    chip::mireldesign::event::InputInterfaceEvent<Tag>);

KESTRUM_TEMPLATE_MEMBERS_EXCEPT(chip::mireldesign::KeepsTimestamps Tag, chip::mireldesign::event::NeuronValue<Tag>,
                                (KESTRUM_MEMBER(monitor_tag), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(neuron_state)),
                                (kestrum::Constructor<>{}), (KESTRUM_LEFT_OUT(timestamp)));
KESTRUM_TEMPLATE_MEMBERS(chip::mireldesign::ReflectsTimestamps Tag, chip::mireldesign::event::NeuronValue<Tag>,
                         (KESTRUM_MEMBER(monitor_tag), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(neuron_state),
                          KESTRUM_MEMBER(timestamp)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::NeuronValue<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "NeuronValue", chip::mireldesign::event::NeuronValue<Tag>);

KESTRUM_TEMPLATE_MEMBERS_EXCEPT(chip::mireldesign::KeepsTimestamps Tag, chip::mireldesign::event::BiasValue<Tag>,
                                (KESTRUM_MEMBER(monitor_tag), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(bias)),
                                (kestrum::Constructor<>{}), (KESTRUM_LEFT_OUT(timestamp)));
KESTRUM_TEMPLATE_MEMBERS(chip::mireldesign::ReflectsTimestamps Tag, chip::mireldesign::event::BiasValue<Tag>,
                         (KESTRUM_MEMBER(monitor_tag), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(bias),
                          KESTRUM_MEMBER(timestamp)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::BiasValue<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "BiasValue", chip::mireldesign::event::BiasValue<Tag>);

KESTRUM_TEMPLATE_MEMBERS_EXCEPT(chip::mireldesign::KeepsTimestamps Tag, chip::mireldesign::event::WeightValue<Tag>,
                                (KESTRUM_MEMBER(monitor_tag), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(weight)),
                                (kestrum::Constructor<>{}), (KESTRUM_LEFT_OUT(timestamp)));
KESTRUM_TEMPLATE_MEMBERS(chip::mireldesign::ReflectsTimestamps Tag, chip::mireldesign::event::WeightValue<Tag>,
                         (KESTRUM_MEMBER(monitor_tag), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(weight),
                          KESTRUM_MEMBER(timestamp)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::WeightValue<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "WeightValue", chip::mireldesign::event::WeightValue<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::event::RegisterValue<Tag>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(index), KESTRUM_MEMBER(data),
                          KESTRUM_MEMBER(timestamp)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::RegisterValue<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "RegisterValue", chip::mireldesign::event::RegisterValue<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::event::MemoryValue<Tag>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(data),
                          KESTRUM_MEMBER(timestamp)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::MemoryValue<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "MemoryValue", chip::mireldesign::event::MemoryValue<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::event::BistValue<Tag>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(block),
                          KESTRUM_MEMBER(wordPart), KESTRUM_MEMBER(type), KESTRUM_MEMBER(data),
                          KESTRUM_MEMBER(expected), KESTRUM_MEMBER(errorCode)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::BistValue<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "BistValue", chip::mireldesign::event::BistValue<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::event::ProbeValue<Tag>,
                         (KESTRUM_MEMBER(core), KESTRUM_MEMBER(value)), (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::ProbeValue<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "ProbeValue", chip::mireldesign::event::ProbeValue<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::event::ReadoutValue<Tag>, (KESTRUM_MEMBER(value)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::event::ReadoutValue<Tag>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "ReadoutValue", chip::mireldesign::event::ReadoutValue<Tag>);

KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "InputEvent", chip::mireldesign::event::InputEvent<Tag>);
KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "OutputEvent", chip::mireldesign::event::OutputEvent<Tag>);
