#pragma once
// The small value records that pass between the host and a CNN chip, written once over
// a family tag F (chip/cnn/FamilyTag.hpp). Each family names them through aliases in its
// own event namespace, F::eventScope ("<family>::event"), under which they are
// registered, bound to Python and spelled; it groups them, with records of its own, into
// its InputEvent and OutputEvent variants, each starting with a shared record. Every
// record compares member by member and describes itself in one line.
#include <cstdint>
#include <string>
#include <variant>

#include "chip/cnn/EventDescription.hpp"
#include "kestrum/meta/Meta.hpp"

namespace chip::cnn::event {

// ---- chip to host ----------------------------------------------------------------

// A neuron of `layer` fired at output `feature`, position (x, y); layer 9 comes from its
// own output kind, with 7-bit coordinates and a 1-bit feature.
template <class F>
struct Spike {
    std::uint8_t layer = 0;
    std::uint16_t feature = 0;
    std::uint8_t y = 0;
    std::uint8_t x = 0;
    std::uint32_t timestamp = 0;

    bool operator==(const Spike&) const = default;
    std::string getDescription() const
    {
        return describe("Spike event layer ", layer, ", feature ", feature, ", x ", x, ", y ", y, ", timestamp ",
                        timestamp);
    }
};

// Reported by the chip, or injected into its DVS layer (the timestamp is not sent then).
template <class F>
struct DvsEvent {
    bool p = false;
    std::uint8_t y = 0;
    std::uint8_t x = 0;
    std::uint32_t timestamp = 0;

    bool operator==(const DvsEvent&) const = default;
    std::string getDescription() const
    {
        return describe("DvsEvent event p ", p, ", x ", x, ", y ", y, ", timestamp ", timestamp);
    }
};

template <class F>
struct InputInterfaceEvent {
    std::uint32_t value = 0;
    bool msp = false;

    bool operator==(const InputInterfaceEvent&) const = default;
    std::string getDescription() const { return describe("InputInterfaceEvent event value ", value, ", msp ", msp); }
};

template <class F>
struct S2PMonitorEvent {
    std::uint32_t value = 0;

    bool operator==(const S2PMonitorEvent&) const = default;
    std::string getDescription() const { return describe("S2PMonitorEvent event value ", value); }
};

// Answers to neuron, bias and weight reads; the tag is the one the read carried.
template <class F>
struct NeuronValue {
    std::uint8_t monitor_tag = 0;
    bool kill = false;
    std::int16_t neuron_state = 0;

    bool operator==(const NeuronValue&) const = default;
    std::string getDescription() const
    {
        return describe("NeuronValue event monitorTag ", monitor_tag, ", kill ", kill, ", neuronState ", neuron_state);
    }
};

template <class F>
struct BiasValue {
    std::uint8_t monitor_tag = 0;
    bool kill = false;
    std::int16_t bias = 0;

    bool operator==(const BiasValue&) const = default;
    std::string getDescription() const
    {
        return describe("BiasValue event monitorTag ", monitor_tag, ", kill ", kill, ", bias ", bias);
    }
};

template <class F>
struct WeightValue {
    std::uint8_t monitor_tag = 0;
    bool kill = false;
    std::int8_t weight = 0;

    bool operator==(const WeightValue&) const = default;
    std::string getDescription() const
    {
        return describe("WeightValue event monitorTag ", monitor_tag, ", kill ", kill, ", weight ", weight);
    }
};

// A reply to a pending register or memory request: the request's address, the reply's data.
template <class F>
struct RegisterValue {
    std::uint8_t layer = 0;
    std::uint8_t type = 0;
    std::uint8_t index = 0;
    std::uint16_t data = 0;

    bool operator==(const RegisterValue&) const = default;
    std::string getDescription() const
    {
        return describe("RegisterValue event layer ", layer, ", type ", type, ", index ", index, ", data ", data);
    }
};

template <class F>
struct MemoryValue {
    std::uint8_t dataSel = 0;
    std::uint8_t id = 0;
    std::uint8_t layer = 0;
    std::uint16_t address = 0;
    std::uint16_t data = 0;

    bool operator==(const MemoryValue&) const = default;
    std::string getDescription() const
    {
        return describe("MemoryValue event dataSel ", dataSel, ", id ", id, ", layer ", layer, ", address ", address,
                        ", data ", data);
    }
};

// A reply word that arrived while no request was pending.
template <class F>
struct ReadoutValue {
    std::uint32_t value = 0;

    bool operator==(const ReadoutValue&) const = default;
    std::string getDescription() const { return describe("ReadoutValue event value ", value); }
};

// A raw reply word; resolved against the request it answers before a user sees it.
template <class F>
struct ContextSensitiveEvent {
    std::uint32_t value = 0;

    bool operator==(const ContextSensitiveEvent&) const = default;
    std::string getDescription() const { return describe("ContextSensitiveEvent event value ", value); }
};

// ---- host to chip ----------------------------------------------------------------

template <class F>
struct RouterEvent {
    std::uint8_t layer = 0;
    std::uint16_t feature = 0;
    std::uint8_t y = 0;
    std::uint8_t x = 0;

    bool operator==(const RouterEvent&) const = default;
    std::string getDescription() const
    {
        return describe("Router event layer ", layer, ", feature ", feature, ", x ", x, ", y ", y);
    }
};

template <class F>
struct KillSensorPixel {
    std::uint8_t y = 0;
    std::uint8_t x = 0;

    bool operator==(const KillSensorPixel&) const = default;
    std::string getDescription() const { return describe("KillSensorPixel event x ", x, ", y ", y); }
};

template <class F>
struct ResetSensorPixel {
    std::uint8_t y = 0;
    std::uint8_t x = 0;

    bool operator==(const ResetSensorPixel&) const = default;
    std::string getDescription() const { return describe("ResetSensorPixel event x ", x, ", y ", y); }
};

// Neuron, weight and bias memories of CNN layers 0 to 8.
template <class F>
struct WriteNeuronValue {
    std::uint8_t layer = 0;
    std::uint32_t address = 0;
    bool kill = false;
    std::int16_t neuron_state = 0;

    bool operator==(const WriteNeuronValue&) const = default;
    std::string getDescription() const
    {
        return describe("WriteNeuronValue event layer ", layer, ", address ", address, ", kill ", kill,
                        ", neuronState ", neuron_state);
    }
};

template <class F>
struct ReadNeuronValue {
    std::uint8_t layer = 0;
    std::uint32_t address = 0;
    std::uint8_t monitor_tag = 0;

    bool operator==(const ReadNeuronValue&) const = default;
    std::string getDescription() const
    {
        return describe("ReadNeuronValue event layer ", layer, ", address ", address, ", monitorTag ", monitor_tag);
    }
};

template <class F>
struct WriteWeightValue {
    std::uint8_t layer = 0;
    std::uint32_t address = 0;
    bool kill = false;
    std::int8_t weight = 0;

    bool operator==(const WriteWeightValue&) const = default;
    std::string getDescription() const
    {
        return describe("WriteWeightValue event layer ", layer, ", address ", address, ", kill ", kill, ", weight ",
                        weight);
    }
};

template <class F>
struct ReadWeightValue {
    std::uint8_t layer = 0;
    std::uint32_t address = 0;
    std::uint8_t monitor_tag = 0;

    bool operator==(const ReadWeightValue&) const = default;
    std::string getDescription() const
    {
        return describe("ReadWeightValue event layer ", layer, ", address ", address, ", monitorTag ", monitor_tag);
    }
};

template <class F>
struct WriteBiasValue {
    std::uint8_t layer = 0;
    std::uint32_t address = 0;
    bool kill = false;
    std::int16_t bias = 0;

    bool operator==(const WriteBiasValue&) const = default;
    std::string getDescription() const
    {
        return describe("WriteBiasValue event layer ", layer, ", address ", address, ", kill ", kill, ", bias ", bias);
    }
};

template <class F>
struct ReadBiasValue {
    std::uint8_t layer = 0;
    std::uint32_t address = 0;
    std::uint8_t monitor_tag = 0;

    bool operator==(const ReadBiasValue&) const = default;
    std::string getDescription() const
    {
        return describe("ReadBiasValue event layer ", layer, ", address ", address, ", monitorTag ", monitor_tag);
    }
};

// Registers and memories addressed in full by every access.
template <class F>
struct WriteRegisterValue {
    std::uint8_t layer = 0;
    std::uint8_t type = 0;
    std::uint8_t index = 0;
    std::uint16_t data = 0;

    bool operator==(const WriteRegisterValue&) const = default;
    std::string getDescription() const
    {
        return describe("WriteRegisterValue event layer ", layer, ", type ", type, ", index ", index, ", data ", data);
    }
};

template <class F>
struct ReadRegisterValue {
    std::uint8_t layer = 0;
    std::uint8_t type = 0;
    std::uint8_t index = 0;

    bool operator==(const ReadRegisterValue&) const = default;
    std::string getDescription() const
    {
        return describe("ReadRegisterValue event layer ", layer, ", type ", type, ", index ", index);
    }
};

template <class F>
struct WriteMemoryValue {
    std::uint8_t dataSel = 0;
    std::uint8_t id = 0;
    std::uint8_t layer = 0;
    std::uint8_t type = 0;
    std::uint16_t address = 0;
    std::uint16_t data = 0;

    bool operator==(const WriteMemoryValue&) const = default;
    std::string getDescription() const
    {
        return describe("WriteMemoryValue event dataSel ", dataSel, ", id ", id, ", layer ", layer, ", type ", type,
                        ", address ", address, ", data ", data);
    }
};

template <class F>
struct ReadMemoryValue {
    std::uint8_t dataSel = 0;
    std::uint8_t id = 0;
    std::uint8_t layer = 0;
    std::uint8_t type = 0;
    std::uint16_t address = 0;

    bool operator==(const ReadMemoryValue&) const = default;
    std::string getDescription() const
    {
        return describe("ReadMemoryValue event dataSel ", dataSel, ", id ", id, ", layer ", layer, ", type ", type,
                        ", address ", address);
    }
};

// The family tag of a variant of the shared records: its first alternative's.
template <class Variant>
struct FamilyOfVariant;
template <template <class> class Record, class F, class... Rest>
struct FamilyOfVariant<std::variant<Record<F>, Rest...>> {
    using type = F;
};
template <class Variant>
using FamilyOf = typename FamilyOfVariant<Variant>::type;

} // namespace chip::cnn::event

// ---- reflection tables -------------------------------------------------------------
// Member order is the order of the Python properties, the JSON keys and the binary
// form. Every record binds its equality and its description as __eq__ and __str__.

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::Spike<F>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(feature), KESTRUM_MEMBER(y), KESTRUM_MEMBER(x),
                          KESTRUM_MEMBER(timestamp)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::Spike<F>, KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "Spike", chip::cnn::event::Spike<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::DvsEvent<F>,
                         (KESTRUM_MEMBER(p), KESTRUM_MEMBER(y), KESTRUM_MEMBER(x), KESTRUM_MEMBER(timestamp)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::DvsEvent<F>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "DvsEvent", chip::cnn::event::DvsEvent<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::InputInterfaceEvent<F>,
                         (KESTRUM_MEMBER(value), KESTRUM_MEMBER(msp)), (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::InputInterfaceEvent<F>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "InputInterfaceEvent", chip::cnn::event::InputInterfaceEvent<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::S2PMonitorEvent<F>, (KESTRUM_MEMBER(value)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::S2PMonitorEvent<F>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "S2PMonitorEvent", chip::cnn::event::S2PMonitorEvent<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::NeuronValue<F>,
                         (KESTRUM_MEMBER(monitor_tag), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(neuron_state)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::NeuronValue<F>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "NeuronValue", chip::cnn::event::NeuronValue<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::BiasValue<F>,
                         (KESTRUM_MEMBER(monitor_tag), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(bias)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::BiasValue<F>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "BiasValue", chip::cnn::event::BiasValue<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::WeightValue<F>,
                         (KESTRUM_MEMBER(monitor_tag), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(weight)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::WeightValue<F>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "WeightValue", chip::cnn::event::WeightValue<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::RegisterValue<F>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(type), KESTRUM_MEMBER(index), KESTRUM_MEMBER(data)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::RegisterValue<F>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "RegisterValue", chip::cnn::event::RegisterValue<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::MemoryValue<F>,
                         (KESTRUM_MEMBER(dataSel), KESTRUM_MEMBER(id), KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address),
                          KESTRUM_MEMBER(data)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::MemoryValue<F>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "MemoryValue", chip::cnn::event::MemoryValue<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::ReadoutValue<F>, (KESTRUM_MEMBER(value)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::ReadoutValue<F>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "ReadoutValue", chip::cnn::event::ReadoutValue<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::ContextSensitiveEvent<F>, (KESTRUM_MEMBER(value)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::ContextSensitiveEvent<F>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "ContextSensitiveEvent", chip::cnn::event::ContextSensitiveEvent<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::RouterEvent<F>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(feature), KESTRUM_MEMBER(y), KESTRUM_MEMBER(x)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::RouterEvent<F>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "RouterEvent", chip::cnn::event::RouterEvent<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::KillSensorPixel<F>, (KESTRUM_MEMBER(y), KESTRUM_MEMBER(x)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::KillSensorPixel<F>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "KillSensorPixel", chip::cnn::event::KillSensorPixel<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::ResetSensorPixel<F>, (KESTRUM_MEMBER(y), KESTRUM_MEMBER(x)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::ResetSensorPixel<F>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "ResetSensorPixel", chip::cnn::event::ResetSensorPixel<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::WriteNeuronValue<F>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(kill),
                          KESTRUM_MEMBER(neuron_state)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::WriteNeuronValue<F>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "WriteNeuronValue", chip::cnn::event::WriteNeuronValue<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::ReadNeuronValue<F>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(monitor_tag)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::ReadNeuronValue<F>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "ReadNeuronValue", chip::cnn::event::ReadNeuronValue<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::WriteWeightValue<F>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(weight)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::WriteWeightValue<F>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "WriteWeightValue", chip::cnn::event::WriteWeightValue<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::ReadWeightValue<F>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(monitor_tag)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::ReadWeightValue<F>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "ReadWeightValue", chip::cnn::event::ReadWeightValue<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::WriteBiasValue<F>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(bias)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::WriteBiasValue<F>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "WriteBiasValue", chip::cnn::event::WriteBiasValue<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::ReadBiasValue<F>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), KESTRUM_MEMBER(monitor_tag)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::ReadBiasValue<F>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "ReadBiasValue", chip::cnn::event::ReadBiasValue<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::WriteRegisterValue<F>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(type), KESTRUM_MEMBER(index), KESTRUM_MEMBER(data)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::WriteRegisterValue<F>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "WriteRegisterValue", chip::cnn::event::WriteRegisterValue<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::ReadRegisterValue<F>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(type), KESTRUM_MEMBER(index)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::ReadRegisterValue<F>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "ReadRegisterValue", chip::cnn::event::ReadRegisterValue<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::WriteMemoryValue<F>,
                         (KESTRUM_MEMBER(dataSel), KESTRUM_MEMBER(id), KESTRUM_MEMBER(layer), KESTRUM_MEMBER(type),
                          KESTRUM_MEMBER(address), KESTRUM_MEMBER(data)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::WriteMemoryValue<F>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "WriteMemoryValue", chip::cnn::event::WriteMemoryValue<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::event::ReadMemoryValue<F>,
                         (KESTRUM_MEMBER(dataSel), KESTRUM_MEMBER(id), KESTRUM_MEMBER(layer), KESTRUM_MEMBER(type),
                          KESTRUM_MEMBER(address)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class F, chip::cnn::event::ReadMemoryValue<F>,
                           KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),
                           KESTRUM_NAMED_FUNCTION("__str__", getDescription));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "ReadMemoryValue", chip::cnn::event::ReadMemoryValue<F>);
