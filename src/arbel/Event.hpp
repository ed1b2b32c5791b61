#pragma once
// Everything that passes between a host and an arbel chip: twelve host-to-chip and nine
// chip-to-host records, grouped by direction into two variants (Spike serves both), and
// the board's supply readings. The alternative order of each variant is its index on
// the wire and in every dispatch, so it never changes.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "kestrum/wire/BatchDeclaration.hpp"
#include "kestrum/meta/Meta.hpp"

namespace arbel::event {

// ---- both directions ---------------------------------------------------------------

// In: a spike on input channel neuronId; out: a spike of output neuron neuronId.
struct Spike {
    std::uint8_t neuronId = 0;
    std::uint32_t timestamp = 0;
    bool operator==(const Spike&) const = default;
};

// ---- host to chip ------------------------------------------------------------------

struct WriteRegisterValue {
    std::uint8_t address = 0;
    std::uint32_t data = 0;
    bool operator==(const WriteRegisterValue&) const = default;
};

struct ReadRegisterValue {
    std::uint8_t address = 0;
    bool operator==(const ReadRegisterValue&) const = default;
};

struct WriteMemoryValue {
    std::uint32_t address = 0;
    std::int32_t data = 0;
    bool operator==(const WriteMemoryValue&) const = default;
};

struct ReadMemoryValue {
    std::uint32_t address = 0;
    bool operator==(const ReadMemoryValue&) const = default;
};

// Neuron states are numbered reservoir first, then the output neurons.
struct ReadMembranePotential {
    std::uint16_t neuronId = 0;
    bool operator==(const ReadMembranePotential&) const = default;
};

struct ReadSynapticCurrent {
    std::uint16_t neuronId = 0;
    bool operator==(const ReadSynapticCurrent&) const = default;
};

struct ReadReservoirSynapticCurrent2 {
    std::uint16_t neuronId = 0;
    bool operator==(const ReadReservoirSynapticCurrent2&) const = default;
};

struct ReadReservoirSpike {
    std::uint16_t neuronId = 0;
    bool operator==(const ReadReservoirSpike&) const = default;
};

// The three field-less records: any two of one kind are equal.
struct ReadVersion {
    bool operator==(const ReadVersion&) const = default;
};

struct TriggerProcessing {
    bool operator==(const TriggerProcessing&) const = default;
};

struct TriggerReadout {
    bool operator==(const TriggerReadout&) const = default;
};

// ---- chip to host ------------------------------------------------------------------

// The output neurons' membrane potentials of one time step.
struct Readout {
    std::vector<std::int16_t> neuron_values;
    std::uint32_t timestamp = 0;
    bool operator==(const Readout&) const = default;
};

struct RegisterValue {
    std::uint8_t address = 0;
    std::uint32_t data = 0;
    bool operator==(const RegisterValue&) const = default;
};

// Widened to 32 bits: sign-extended from the weight and signed state memories.
struct MemoryValue {
    std::uint32_t address = 0;
    std::int32_t data = 0;
    bool operator==(const MemoryValue&) const = default;
};

struct MembranePotential {
    std::uint16_t neuronId = 0;
    std::int16_t value = 0;
    bool operator==(const MembranePotential&) const = default;
};

struct SynapticCurrent {
    std::uint16_t neuronId = 0;
    std::int16_t value = 0;
    bool operator==(const SynapticCurrent&) const = default;
};

struct ReservoirSynapticCurrent2 {
    std::uint16_t neuronId = 0;
    std::int16_t value = 0;
    bool operator==(const ReservoirSynapticCurrent2&) const = default;
};

struct ReservoirSpike {
    std::uint16_t neuronId = 0;
    std::uint8_t count = 0;
    bool operator==(const ReservoirSpike&) const = default;
};

struct Version {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    bool operator==(const Version&) const = default;
};

using InputEvent = std::variant<Spike, WriteRegisterValue, ReadRegisterValue, WriteMemoryValue, ReadMemoryValue,
                                ReadMembranePotential, ReadSynapticCurrent, ReadReservoirSynapticCurrent2,
                                ReadReservoirSpike, ReadVersion, TriggerProcessing, TriggerReadout>;

using OutputEvent = std::variant<Spike, Readout, RegisterValue, MemoryValue, MembranePotential, SynapticCurrent,
                                 ReservoirSynapticCurrent2, ReservoirSpike, Version>;

// ---- supply readings ---------------------------------------------------------------
// Channel 0 is the I/O rail, 1 the core rail.

struct CurrentMeasurement {
    std::uint8_t channel = 0;
    double value = 0.0;
};

struct PowerMeasurement {
    std::uint8_t channel = 0;
    double value = 0.0;
};

using Measurement = std::variant<CurrentMeasurement, PowerMeasurement>;

} // namespace arbel::event

// ---- reflection tables -------------------------------------------------------------
// Member order is the order of the Python properties, the JSON keys and the binary form.

#define ARBEL_DETAIL_EVENT(NAME, MEMBERS)                                                              \
    KESTRUM_MEMBERS(arbel::event::NAME, "arbel::event::" #NAME, MEMBERS, (kestrum::Constructor<>{}));  \
    KESTRUM_FUNCTIONS(arbel::event::NAME, KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"))

ARBEL_DETAIL_EVENT(Spike, (KESTRUM_MEMBER(neuronId), KESTRUM_MEMBER(timestamp)));
ARBEL_DETAIL_EVENT(WriteRegisterValue, (KESTRUM_MEMBER(address), KESTRUM_MEMBER(data)));
ARBEL_DETAIL_EVENT(ReadRegisterValue, (KESTRUM_MEMBER(address)));
ARBEL_DETAIL_EVENT(WriteMemoryValue, (KESTRUM_MEMBER(address), KESTRUM_MEMBER(data)));
ARBEL_DETAIL_EVENT(ReadMemoryValue, (KESTRUM_MEMBER(address)));
ARBEL_DETAIL_EVENT(ReadMembranePotential, (KESTRUM_MEMBER(neuronId)));
ARBEL_DETAIL_EVENT(ReadSynapticCurrent, (KESTRUM_MEMBER(neuronId)));
ARBEL_DETAIL_EVENT(ReadReservoirSynapticCurrent2, (KESTRUM_MEMBER(neuronId)));
ARBEL_DETAIL_EVENT(ReadReservoirSpike, (KESTRUM_MEMBER(neuronId)));
ARBEL_DETAIL_EVENT(ReadVersion, ());
ARBEL_DETAIL_EVENT(TriggerProcessing, ());
ARBEL_DETAIL_EVENT(TriggerReadout, ());
ARBEL_DETAIL_EVENT(RegisterValue, (KESTRUM_MEMBER(address), KESTRUM_MEMBER(data)));
ARBEL_DETAIL_EVENT(MemoryValue, (KESTRUM_MEMBER(address), KESTRUM_MEMBER(data)));
ARBEL_DETAIL_EVENT(MembranePotential, (KESTRUM_MEMBER(neuronId), KESTRUM_MEMBER(value)));
ARBEL_DETAIL_EVENT(SynapticCurrent, (KESTRUM_MEMBER(neuronId), KESTRUM_MEMBER(value)));
ARBEL_DETAIL_EVENT(ReservoirSynapticCurrent2, (KESTRUM_MEMBER(neuronId), KESTRUM_MEMBER(value)));
ARBEL_DETAIL_EVENT(ReservoirSpike, (KESTRUM_MEMBER(neuronId), KESTRUM_MEMBER(count)));
ARBEL_DETAIL_EVENT(Version, (KESTRUM_MEMBER(major), KESTRUM_MEMBER(minor)));

#undef ARBEL_DETAIL_EVENT

// A readout is only ever made by the chip: Python cannot create one.
KESTRUM_MEMBERS(arbel::event::Readout, "arbel::event::Readout",
                (KESTRUM_MEMBER(neuron_values), KESTRUM_MEMBER(timestamp)), ());
KESTRUM_FUNCTIONS(arbel::event::Readout, KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));

KESTRUM_MEMBERS(arbel::event::CurrentMeasurement, "arbel::event::CurrentMeasurement",
                (KESTRUM_MEMBER(channel), KESTRUM_MEMBER(value)), (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(arbel::event::PowerMeasurement, "arbel::event::PowerMeasurement",
                (KESTRUM_MEMBER(channel), KESTRUM_MEMBER(value)), (kestrum::Constructor<>{}));

KESTRUM_VARIANT("arbel::event::InputEvent", arbel::event::InputEvent);
KESTRUM_VARIANT("arbel::event::OutputEvent", arbel::event::OutputEvent);
KESTRUM_VARIANT("arbel::event::Measurement", arbel::event::Measurement);

// Batches of the variants cross to Python through conversions compiled once, in the
// family's binding unit.
KESTRUM_DECLARE_BATCH(arbel::event::InputEvent);
KESTRUM_DECLARE_BATCH(arbel::event::OutputEvent);
