#pragma once
// The event records of this design, written once and stamped into each family's
// own namespace, so the two chips' records are distinct types with one shape:
//
//   namespace fam::event {
//   MIRELDESIGN_EVENT_RECORDS();
//   MIRELDESIGN_EVENT_VARIANTS();
//   }
//   MIRELDESIGN_EVENT_TABLES(fam::event, "fam::event::");
//
// A family whose tables list every timestamp uses MIRELDESIGN_EVENT_TABLES_ALL_MEMBERS.
//
// Members are in the chip's documented order, which is also the order of the reflected
// tables (JSON keys, binary form, Python properties). Every record compares all its
// fields; the timestamp of the five output records below that keep it outside
// reflection is compared too, though it never leaves the process.
#include <cstdint>
#include <variant>

#include "kestrum/Meta.hpp"

// clang-format off
#define MIRELDESIGN_DETAIL_RECORD(NAME, ...)                                                           \
    struct NAME {                                                                                      \
        __VA_ARGS__                                                                                    \
        bool operator==(const NAME&) const = default;                                                  \
    }

#define MIRELDESIGN_EVENT_RECORDS()                                                                    \
    /* host to chip */                                                                                 \
    MIRELDESIGN_DETAIL_RECORD(Spike, std::uint8_t layer = 0; std::uint16_t feature = 0;                \
                              std::uint8_t y = 0; std::uint8_t x = 0; std::uint32_t timestamp = 0;);  \
    MIRELDESIGN_DETAIL_RECORD(RouterEvent, std::uint8_t layer = 0; std::uint16_t feature = 0;          \
                              std::uint8_t y = 0; std::uint8_t x = 0;);                                \
    MIRELDESIGN_DETAIL_RECORD(KillSensorPixel, std::uint8_t y = 0; std::uint8_t x = 0;);               \
    MIRELDESIGN_DETAIL_RECORD(ResetSensorPixel, );                                                     \
    MIRELDESIGN_DETAIL_RECORD(WriteNeuronValue, std::uint8_t layer = 0; std::uint32_t address = 0;     \
                              bool kill = false; std::int16_t neuron_state = 0;);                      \
    MIRELDESIGN_DETAIL_RECORD(ReadNeuronValue, std::uint8_t layer = 0; std::uint32_t address = 0;      \
                              std::uint8_t monitor_tag = 0;);                                          \
    MIRELDESIGN_DETAIL_RECORD(WriteWeightValue, std::uint8_t layer = 0; std::uint32_t address = 0;     \
                              bool kill = false; std::int8_t weight = 0;);                             \
    MIRELDESIGN_DETAIL_RECORD(ReadWeightValue, std::uint8_t layer = 0; std::uint32_t address = 0;      \
                              std::uint8_t monitor_tag = 0;);                                          \
    MIRELDESIGN_DETAIL_RECORD(WriteBiasValue, std::uint8_t layer = 0; std::uint32_t address = 0;       \
                              bool kill = false; std::int16_t bias = 0;);                              \
    MIRELDESIGN_DETAIL_RECORD(ReadBiasValue, std::uint8_t layer = 0; std::uint32_t address = 0;        \
                              std::uint8_t monitor_tag = 0;);                                          \
    MIRELDESIGN_DETAIL_RECORD(WriteRegisterValue, std::uint8_t layer = 0; std::uint8_t index = 0;      \
                              std::uint16_t data = 0;);                                                \
    MIRELDESIGN_DETAIL_RECORD(ReadRegisterValue, std::uint8_t layer = 0; std::uint8_t index = 0;);     \
    MIRELDESIGN_DETAIL_RECORD(WriteMemoryValue, std::uint8_t layer = 0; std::uint16_t address = 0;     \
                              std::uint16_t data = 0;);                                                \
    MIRELDESIGN_DETAIL_RECORD(ReadMemoryValue, std::uint8_t layer = 0; std::uint16_t address = 0;);    \
    MIRELDESIGN_DETAIL_RECORD(ReadProbe, std::uint8_t core = 0;);                                      \
    /* chip to host */                                                                                 \
    MIRELDESIGN_DETAIL_RECORD(DvsEvent, bool p = false; std::uint8_t y = 0; std::uint8_t x = 0;        \
                              std::uint8_t layer = 1; std::uint32_t timestamp = 0;);                   \
    MIRELDESIGN_DETAIL_RECORD(InputInterfaceEvent, std::uint32_t value = 0; bool msp = false;          \
                              std::uint32_t timestamp = 0;);                                           \
    MIRELDESIGN_DETAIL_RECORD(NeuronValue, std::uint8_t monitor_tag = 0; bool kill = false;            \
                              std::int16_t neuron_state = 0; std::uint32_t timestamp = 0;);            \
    MIRELDESIGN_DETAIL_RECORD(BiasValue, std::uint8_t monitor_tag = 0; bool kill = false;              \
                              std::int16_t bias = 0; std::uint32_t timestamp = 0;);                    \
    MIRELDESIGN_DETAIL_RECORD(WeightValue, std::uint8_t monitor_tag = 0; bool kill = false;            \
                              std::int8_t weight = 0; std::uint32_t timestamp = 0;);                   \
    MIRELDESIGN_DETAIL_RECORD(RegisterValue, std::uint8_t layer = 0; std::uint8_t index = 0;           \
                              std::uint16_t data = 0; std::uint32_t timestamp = 0;);                   \
    MIRELDESIGN_DETAIL_RECORD(MemoryValue, std::uint8_t layer = 0; std::uint16_t address = 0;          \
                              std::uint16_t data = 0; std::uint32_t timestamp = 0;);                   \
    MIRELDESIGN_DETAIL_RECORD(BistValue, std::uint8_t layer = 0; std::uint16_t address = 0;            \
                              std::uint8_t block = 0; std::uint8_t wordPart = 0; std::uint8_t type = 0; \
                              std::uint16_t data = 0; std::uint16_t expected = 0;                      \
                              std::uint8_t errorCode = 0;);                                            \
    MIRELDESIGN_DETAIL_RECORD(ProbeValue, std::uint8_t core = 0; std::uint8_t value = 0;);             \
    MIRELDESIGN_DETAIL_RECORD(ReadoutValue, std::uint32_t value = 0;)

// The two sums, in their fixed alternative order (the index on the wire and in every
// dispatch); Spike is the first alternative of both.
#define MIRELDESIGN_EVENT_VARIANTS()                                                                   \
    using InputEvent = std::variant<Spike, RouterEvent, KillSensorPixel, ResetSensorPixel,             \
                                    WriteNeuronValue, ReadNeuronValue, WriteWeightValue,               \
                                    ReadWeightValue, WriteBiasValue, ReadBiasValue,                    \
                                    WriteRegisterValue, ReadRegisterValue, WriteMemoryValue,           \
                                    ReadMemoryValue, ReadProbe>;                                       \
    using OutputEvent = std::variant<Spike, DvsEvent, InputInterfaceEvent, NeuronValue, BiasValue,     \
                                     WeightValue, RegisterValue, MemoryValue, BistValue, ProbeValue,   \
                                     ReadoutValue>

// Reflection tables of the records stamped in namespace NS, registered as PREFIX and the
// record's name. One family stamps a timestamp into five output records that stays
// in the process: it is left out of their tables. Equality is the one method.
#define MIRELDESIGN_DETAIL_EQUALITY(TYPE) KESTRUM_FUNCTIONS(TYPE, KESTRUM_NAMED_FUNCTION("__eq__", operator==))
#define MIRELDESIGN_DETAIL_TABLE(NS, PREFIX, NAME, MEMBERS)                                            \
    KESTRUM_MEMBERS(NS::NAME, PREFIX #NAME, MEMBERS, (kestrum::Constructor<>{}));                      \
    MIRELDESIGN_DETAIL_EQUALITY(NS::NAME)
#define MIRELDESIGN_DETAIL_STAMPED_TABLE(NS, PREFIX, NAME, MEMBERS)                                 \
    KESTRUM_MEMBERS_EXCEPT(NS::NAME, PREFIX #NAME, MEMBERS, (kestrum::Constructor<>{}),                \
                           (KESTRUM_LEFT_OUT(timestamp)));                                             \
    MIRELDESIGN_DETAIL_EQUALITY(NS::NAME)

// The same five records with the timestamp as their last reflected member.
#define MIRELDESIGN_DETAIL_EXPAND(...) __VA_ARGS__
#define MIRELDESIGN_DETAIL_REFLECTED_STAMP_TABLE(NS, PREFIX, NAME, MEMBERS)                            \
    MIRELDESIGN_DETAIL_TABLE(NS, PREFIX, NAME, (MIRELDESIGN_DETAIL_EXPAND MEMBERS, KESTRUM_MEMBER(timestamp)))

#define MIRELDESIGN_EVENT_TABLES(NS, PREFIX) MIRELDESIGN_DETAIL_EVENT_TABLES(NS, PREFIX, MIRELDESIGN_DETAIL_STAMPED_TABLE)
#define MIRELDESIGN_EVENT_TABLES_ALL_MEMBERS(NS, PREFIX)                                               \
    MIRELDESIGN_DETAIL_EVENT_TABLES(NS, PREFIX, MIRELDESIGN_DETAIL_REFLECTED_STAMP_TABLE)

#define MIRELDESIGN_DETAIL_EVENT_TABLES(NS, PREFIX, STAMPED_TABLE)                                     \
    MIRELDESIGN_DETAIL_TABLE(NS, PREFIX, Spike, (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(feature),       \
                             KESTRUM_MEMBER(y), KESTRUM_MEMBER(x), KESTRUM_MEMBER(timestamp)));        \
    MIRELDESIGN_DETAIL_TABLE(NS, PREFIX, RouterEvent, (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(feature), \
                             KESTRUM_MEMBER(y), KESTRUM_MEMBER(x)));                                   \
    MIRELDESIGN_DETAIL_TABLE(NS, PREFIX, KillSensorPixel, (KESTRUM_MEMBER(y), KESTRUM_MEMBER(x)));     \
    KESTRUM_METHODS(NS::ResetSensorPixel, PREFIX "ResetSensorPixel", (kestrum::Constructor<>{}),       \
                    KESTRUM_NAMED_FUNCTION("__eq__", operator==));                                     \
    MIRELDESIGN_DETAIL_TABLE(NS, PREFIX, WriteNeuronValue, (KESTRUM_MEMBER(layer),                     \
                             KESTRUM_MEMBER(address), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(neuron_state))); \
    MIRELDESIGN_DETAIL_TABLE(NS, PREFIX, ReadNeuronValue, (KESTRUM_MEMBER(layer),                      \
                             KESTRUM_MEMBER(address), KESTRUM_MEMBER(monitor_tag)));                   \
    MIRELDESIGN_DETAIL_TABLE(NS, PREFIX, WriteWeightValue, (KESTRUM_MEMBER(layer),                     \
                             KESTRUM_MEMBER(address), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(weight)));  \
    MIRELDESIGN_DETAIL_TABLE(NS, PREFIX, ReadWeightValue, (KESTRUM_MEMBER(layer),                      \
                             KESTRUM_MEMBER(address), KESTRUM_MEMBER(monitor_tag)));                   \
    MIRELDESIGN_DETAIL_TABLE(NS, PREFIX, WriteBiasValue, (KESTRUM_MEMBER(layer),                       \
                             KESTRUM_MEMBER(address), KESTRUM_MEMBER(kill), KESTRUM_MEMBER(bias)));    \
    MIRELDESIGN_DETAIL_TABLE(NS, PREFIX, ReadBiasValue, (KESTRUM_MEMBER(layer),                        \
                             KESTRUM_MEMBER(address), KESTRUM_MEMBER(monitor_tag)));                   \
    MIRELDESIGN_DETAIL_TABLE(NS, PREFIX, WriteRegisterValue, (KESTRUM_MEMBER(layer),                   \
                             KESTRUM_MEMBER(index), KESTRUM_MEMBER(data)));                            \
    MIRELDESIGN_DETAIL_TABLE(NS, PREFIX, ReadRegisterValue, (KESTRUM_MEMBER(layer),                    \
                             KESTRUM_MEMBER(index)));                                                  \
    MIRELDESIGN_DETAIL_TABLE(NS, PREFIX, WriteMemoryValue, (KESTRUM_MEMBER(layer),                     \
                             KESTRUM_MEMBER(address), KESTRUM_MEMBER(data)));                          \
    MIRELDESIGN_DETAIL_TABLE(NS, PREFIX, ReadMemoryValue, (KESTRUM_MEMBER(layer),                      \
                             KESTRUM_MEMBER(address)));                                                \
    MIRELDESIGN_DETAIL_TABLE(NS, PREFIX, ReadProbe, (KESTRUM_MEMBER(core)));                           \
    STAMPED_TABLE(NS, PREFIX, DvsEvent, (KESTRUM_MEMBER(p), KESTRUM_MEMBER(y),      \
                                     KESTRUM_MEMBER(x), KESTRUM_MEMBER(layer)));                       \
    STAMPED_TABLE(NS, PREFIX, InputInterfaceEvent, (KESTRUM_MEMBER(value),          \
                                     KESTRUM_MEMBER(msp)));                                            \
    STAMPED_TABLE(NS, PREFIX, NeuronValue, (KESTRUM_MEMBER(monitor_tag),            \
                                     KESTRUM_MEMBER(kill), KESTRUM_MEMBER(neuron_state)));             \
    STAMPED_TABLE(NS, PREFIX, BiasValue, (KESTRUM_MEMBER(monitor_tag),              \
                                     KESTRUM_MEMBER(kill), KESTRUM_MEMBER(bias)));                     \
    STAMPED_TABLE(NS, PREFIX, WeightValue, (KESTRUM_MEMBER(monitor_tag),            \
                                     KESTRUM_MEMBER(kill), KESTRUM_MEMBER(weight)));                   \
    MIRELDESIGN_DETAIL_TABLE(NS, PREFIX, RegisterValue, (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(index), \
                             KESTRUM_MEMBER(data), KESTRUM_MEMBER(timestamp)));                        \
    MIRELDESIGN_DETAIL_TABLE(NS, PREFIX, MemoryValue, (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address), \
                             KESTRUM_MEMBER(data), KESTRUM_MEMBER(timestamp)));                        \
    MIRELDESIGN_DETAIL_TABLE(NS, PREFIX, BistValue, (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(address),   \
                             KESTRUM_MEMBER(block), KESTRUM_MEMBER(wordPart), KESTRUM_MEMBER(type),    \
                             KESTRUM_MEMBER(data), KESTRUM_MEMBER(expected), KESTRUM_MEMBER(errorCode))); \
    MIRELDESIGN_DETAIL_TABLE(NS, PREFIX, ProbeValue, (KESTRUM_MEMBER(core), KESTRUM_MEMBER(value)));   \
    MIRELDESIGN_DETAIL_TABLE(NS, PREFIX, ReadoutValue, (KESTRUM_MEMBER(value)));                       \
    KESTRUM_VARIANT(PREFIX "InputEvent", NS::InputEvent);                                              \
    KESTRUM_VARIANT(PREFIX "OutputEvent", NS::OutputEvent)
// clang-format on
