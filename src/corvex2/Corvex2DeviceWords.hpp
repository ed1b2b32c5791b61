#pragma once
// The 40-bit device words that configure a corvex2 chip, one encoder per word kind.
// A word's kind is its prefix, read from bit 39 down; bits 40-63 stay clear (the stack
// board carries the chip index there on the wire). The encoders keep no state and
// allocate nothing; a value outside its field is a defect of the caller, reported as
// std::logic_error naming the encoder and the check, and no word is produced.
#include <cstdint>
#include <vector>

#include "corvex2/Corvex2Destination.hpp"
#include "corvex2/Corvex2Enums.hpp"
#include "corvex2/Corvex2Parameter.hpp"

namespace corvex2 {

inline constexpr std::uint32_t DvsLutRowMask = 0xFFF;
inline constexpr std::uint32_t DvsFilterRowMask = 0x3F;
inline constexpr std::uint64_t CamSynapseConfShift = 27;
inline constexpr std::uint64_t CamSynapseConfMask = std::uint64_t{0x7FF} << CamSynapseConfShift;
inline constexpr std::uint64_t DvsFilterXAddrShift = 6;
inline constexpr std::uint64_t DvsFilterXAddrMask = std::uint64_t{0x1FF} << DvsFilterXAddrShift;
inline constexpr std::uint64_t DvsFilterYAddrShift = 15;
inline constexpr std::uint64_t DvsFilterYAddrMask = std::uint64_t{0x1FF} << DvsFilterYAddrShift;

// The bits a device word may use.
inline constexpr std::uint64_t DeviceWordMask = 0xFFFFFFFFFF;

// Prefix constants of the word kinds.
inline constexpr std::uint64_t CamWordPrefix = 0xC000000000;
inline constexpr std::uint64_t R1LutWordPrefix = 0xA000000000;
inline constexpr std::uint64_t DvsLutWordPrefix = 0x9000000000;
inline constexpr std::uint64_t DvsFilterWordPrefix = 0x8000000000;
inline constexpr std::uint64_t ParamGenWordPrefix = 0x4000000000;
inline constexpr std::uint64_t InputSpikeWordPrefix = 0x2000000000;
inline constexpr std::uint64_t AerControlWordPrefix = 0x1000000000;

// The neuron number of a latch word that turns the latch off for the whole core.
inline constexpr std::uint32_t AllNeurons = 0xFFFFFFFF;

namespace EventGenerators {

std::uint64_t genProgramCamEvent(std::uint32_t core, std::uint32_t neuron, std::uint32_t synapse,
                                 std::uint32_t synapticTag, std::uint32_t synapseConfig);
std::uint64_t genProgramR1LutEvent(std::uint32_t core, std::uint32_t neuron, std::uint32_t fanoutTagIndex,
                                   const Corvex2Destination& destination);
std::uint64_t genProgramDvsLutEvent(std::uint32_t row, const Corvex2Destination& destination);
std::uint64_t genProgramDvsFilterEvent(std::uint32_t row, std::uint32_t x, std::uint32_t y);
std::uint64_t genParamGenEvent(const Corvex2Parameter& param);
std::uint64_t genInputSpikeEvent(const Corvex2Destination& destination);
std::uint64_t genAerControlEvent(AercRegister reg, std::uint32_t content);
std::uint64_t genConfigLatchEvent(std::uint32_t core, std::uint32_t neuron, Latch latch);
std::uint64_t genResetLatchesEvent(std::uint32_t core, Latch latch);

} // namespace EventGenerators

// Appends the latch word twice: a reset of the latch for the whole core when neuron is
// AllNeurons, else a set for that neuron.
void writeToLatch(std::vector<std::uint64_t>& words, std::uint32_t core, std::uint32_t neuron, Latch latch);

} // namespace corvex2
