#pragma once
// What the emulated mirel2 chip parses from the host's input-interface words: records
// only, no reflection, so that the chip builds without the host's tables. The
// alternatives and their fields are in the host's input-event order, field for field,
// and each gives its fields in order (fields()), so that a handle can hand them on as the
// host's own records.
#include <cstdint>
#include <tuple>
#include <variant>

namespace mirel2::emulated {

struct RouterEvent {
    std::uint8_t layer = 0;
    std::uint16_t feature = 0;
    std::uint8_t y = 0;
    std::uint8_t x = 0;
    auto fields() const { return std::tie(layer, feature, y, x); }
};

struct DvsEvent {
    bool p = false;
    std::uint8_t y = 0;
    std::uint8_t x = 0;
    std::uint32_t timestamp = 0;
    auto fields() const { return std::tie(p, y, x, timestamp); }
};

struct KillSensorPixel {
    std::uint8_t y = 0;
    std::uint8_t x = 0;
    auto fields() const { return std::tie(y, x); }
};

struct ResetSensorPixel {
    std::uint8_t y = 0;
    std::uint8_t x = 0;
    auto fields() const { return std::tie(y, x); }
};

// A write of a neuron state, weight or bias cell; a read of one, with its tag.
template <class Value>
struct WriteCell {
    std::uint8_t layer = 0;
    std::uint32_t address = 0;
    bool kill = false;
    Value value = 0;
    auto fields() const { return std::tie(layer, address, kill, value); }
};

struct ReadCell {
    std::uint8_t layer = 0;
    std::uint32_t address = 0;
    std::uint8_t tag = 0;
    auto fields() const { return std::tie(layer, address, tag); }
};

struct WriteNeuronValue : WriteCell<std::int16_t> {};
struct ReadNeuronValue : ReadCell {};
struct WriteWeightValue : WriteCell<std::int8_t> {};
struct ReadWeightValue : ReadCell {};
struct WriteBiasValue : WriteCell<std::int16_t> {};
struct ReadBiasValue : ReadCell {};

struct WriteRegisterValue {
    std::uint8_t layer = 0;
    std::uint8_t type = 0;
    std::uint8_t index = 0;
    std::uint16_t data = 0;
    auto fields() const { return std::tie(layer, type, index, data); }
};

struct ReadRegisterValue {
    std::uint8_t layer = 0;
    std::uint8_t type = 0;
    std::uint8_t index = 0;
    auto fields() const { return std::tie(layer, type, index); }
};

struct WriteMemoryValue {
    std::uint8_t dataSel = 0;
    std::uint8_t id = 0;
    std::uint8_t layer = 0;
    std::uint8_t type = 0;
    std::uint16_t address = 0;
    std::uint16_t data = 0;
    auto fields() const { return std::tie(dataSel, id, layer, type, address, data); }
};

struct ReadMemoryValue {
    std::uint8_t dataSel = 0;
    std::uint8_t id = 0;
    std::uint8_t layer = 0;
    std::uint8_t type = 0;
    std::uint16_t address = 0;
    auto fields() const { return std::tie(dataSel, id, layer, type, address); }
};

using InputEvent = std::variant<RouterEvent, DvsEvent, KillSensorPixel, ResetSensorPixel, WriteNeuronValue,
                                ReadNeuronValue, WriteWeightValue, ReadWeightValue, WriteBiasValue, ReadBiasValue,
                                WriteRegisterValue, ReadRegisterValue, WriteMemoryValue, ReadMemoryValue>;

} // namespace mirel2::emulated
