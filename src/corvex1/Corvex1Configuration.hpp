/*
 * Holds a whole board as nested values, so copying a configuration copies every neuron and two
 * configurations can be compared entry by entry. The constructors give each level ids that match
 * its place, but the fields are public and nothing here keeps them in step afterwards. The
 * reflection lists at the end name the fields for kestrum, so a change to a struct's fields has to
 * be carried into its list.
 */
#pragma once
// The configuration of a corvex1 board: four chips of four cores of 256 neurons, each
// neuron with 64 CAM synapses and 4 SRAM destinations, each core with its biases.
// Default ids come from positions.
#include <array>
#include <cstdint>
#include <vector>

#include "corvex1/Corvex1Parameter.hpp"
#include "kestrum/meta/Meta.hpp"

namespace corvex1 {

inline constexpr std::size_t ChipsPerBoard = 4;
inline constexpr std::size_t CoresPerChip = 4;
// A neuron's place on its chip is core x 256 + neuron, so core 3, neuron 255 has the highest,
// 1023.
inline constexpr std::size_t NeuronsPerCore = 256;
inline constexpr std::size_t SynapsesPerNeuron = 64;
inline constexpr std::size_t DestinationsPerNeuron = 4;

enum class Corvex1SynType : std::int32_t { GABA_B = 0, GABA_A = 1, NMDA = 2, AMPA = 3 };

// There is no in-use flag: a default synapse reads as NMDA, listening to neuron 0 of core 0.
struct Corvex1Synapse {
    Corvex1SynType synType = Corvex1SynType::NMDA;
    std::uint16_t listenNeuronId = 0;
    std::uint8_t listenCoreId = 0;
};

// An entry starts out with inUse false; offBoardDestination sets it along with the route.
struct Corvex1Destination {
    std::uint8_t targetChipId = 0;
    bool inUse = false;
    std::uint8_t virtualCoreId = 0;
    std::uint8_t coreMask = 0;
    std::uint8_t sx = 0;
    std::uint8_t sy = 0;
    std::uint8_t dx = 0;
    std::uint8_t dy = 0;
};

struct Corvex1Neuron {
    std::uint8_t chipId = 0;
    std::uint8_t coreId = 0;
    std::uint16_t neuronId = 0;
    std::array<Corvex1Synapse, SynapsesPerNeuron> synapses{};
    std::array<Corvex1Destination, DestinationsPerNeuron> destinations{};

    // The result is not blank: destination 0 already holds the off-board route of chip 0, core 0,
    // while destinations 1 to 3 stay unused.
    Corvex1Neuron() : Corvex1Neuron(0, 0, 0) {}
    // Destination 0 sends the neuron's spikes off the board.
    Corvex1Neuron(std::uint8_t chipId, std::uint8_t coreId, std::uint16_t neuronId);
};

// The routing entry that sends a neuron's spikes off the board.
Corvex1Destination offBoardDestination(std::uint8_t chipId, std::uint8_t coreId);

struct Corvex1Core {
    std::uint8_t chipId = 0;
    std::uint8_t coreId = 0;
    // No initializer is needed, since both constructors end in fillCore, which overwrites each
    // element.
    std::array<Corvex1Neuron, NeuronsPerCore> neurons;
    Corvex1ParameterGroup parameterGroup;

    Corvex1Core() : Corvex1Core(0, 0) {}
    Corvex1Core(std::uint8_t chipId, std::uint8_t coreId);
};

struct Corvex1Chip {
    // Stored inline, so a chip placed on the stack brings all 1024 neurons with it.
    std::array<Corvex1Core, CoresPerChip> cores;
    std::uint8_t chipId = 0;

    Corvex1Chip() : Corvex1Chip(0) {}
    explicit Corvex1Chip(std::uint8_t chipId);
};

struct Corvex1Configuration {
    // The model and the board interface index this by chip id and need all four.
    std::vector<Corvex1Chip> chips;

    // Creates chips 0 to 3 in order, so an index into chips equals that chip's id.
    Corvex1Configuration();
};

} // namespace corvex1

KESTRUM_ENUM_VALUES(corvex1::Corvex1SynType, "corvex1::Corvex1SynType", GABA_B, GABA_A, NMDA, AMPA);

// JSON keys and the binary form follow the order listed here, not the declaration order, so
// reordering a list changes the serialized layout.
KESTRUM_MEMBERS(corvex1::Corvex1Synapse, "corvex1::Corvex1Synapse",
                (KESTRUM_MEMBER(synType), KESTRUM_MEMBER(listenNeuronId), KESTRUM_MEMBER(listenCoreId)),
                (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(corvex1::Corvex1Destination, "corvex1::Corvex1Destination",
                (KESTRUM_MEMBER(targetChipId), KESTRUM_MEMBER(inUse), KESTRUM_MEMBER(virtualCoreId),
                 KESTRUM_MEMBER(coreMask), KESTRUM_MEMBER(sx), KESTRUM_MEMBER(sy), KESTRUM_MEMBER(dx),
                 KESTRUM_MEMBER(dy)),
                (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(corvex1::Corvex1Neuron, "corvex1::Corvex1Neuron",
                (KESTRUM_MEMBER(chipId), KESTRUM_MEMBER(coreId), KESTRUM_MEMBER(neuronId), KESTRUM_MEMBER(synapses),
                 KESTRUM_MEMBER(destinations)),
                (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(corvex1::Corvex1Core, "corvex1::Corvex1Core",
                (KESTRUM_MEMBER(chipId), KESTRUM_MEMBER(coreId), KESTRUM_MEMBER(neurons),
                 KESTRUM_MEMBER(parameterGroup)),
                (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(corvex1::Corvex1Chip, "corvex1::Corvex1Chip", (KESTRUM_MEMBER(cores), KESTRUM_MEMBER(chipId)),
                (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(corvex1::Corvex1Configuration, "corvex1::Corvex1Configuration", (KESTRUM_MEMBER(chips)),
                (kestrum::Constructor<>{}));
