#pragma once
// The corvex board's words in this layer: the bias word, the CAM and SRAM words of a
// chip. These layouts are our own (a build on the camera library itself uses the
// library's); the emulated board decodes the same ones. Every generator refuses a field
// that does not fit its bits with std::invalid_argument naming the field, so that no
// value lands in another field.
//
//   bias word  bits 0-6 address, 7-14 fine, 15-17 coarse, 18 enabled, 19 N type,
//              20 normal type, 21 high current level
//   CAM word   bits 0-1 synapse type, 2-7 CAM index, 8-17 neuron address,
//              18-27 input neuron address (core << 8 | neuron), 30-31 kind 1
//   SRAM word  bits 0-9 neuron address, 10-11 SRAM index, 12-13 virtual core, 14 sx,
//              15-16 dx, 17 sy, 18-19 dy, 20-23 destination cores, 30-31 kind 2
#include <cstdint>

struct caer_bias_corvex {
    std::uint8_t biasAddress = 0; // 0 to 127
    std::uint8_t coarseValue = 0; // 0 to 7, as the chip takes it
    std::uint8_t fineValue = 0;
    bool enabled = false;
    bool sexN = false;
    bool typeNormal = false;
    bool biasHigh = false;
};

std::uint32_t caerBiasCorvexGenerate(caer_bias_corvex bias);
caer_bias_corvex caerBiasCorvexParse(std::uint32_t word);

inline constexpr std::uint32_t CAER_CORVEX_WORD_KIND_SHIFT = 30;
inline constexpr std::uint32_t CAER_CORVEX_WORD_CAM = 1;
inline constexpr std::uint32_t CAER_CORVEX_WORD_SRAM = 2;

std::uint32_t caerCorvexGenerateCamBits(std::uint16_t inputNeuronAddress, std::uint16_t neuronAddress,
                                        std::uint8_t camId, std::uint8_t synapseType);
std::uint32_t caerCorvexGenerateSramBits(std::uint16_t neuronAddress, std::uint8_t sramId, std::uint8_t virtualCoreId,
                                         bool sx, std::uint8_t dx, bool sy, std::uint8_t dy,
                                         std::uint8_t destinationCore);

// What the words hold, read back (the emulated board's side).
struct caer_corvex_cam_entry {
    std::uint16_t inputNeuronAddress = 0;
    std::uint16_t neuronAddress = 0;
    std::uint8_t camId = 0;
    std::uint8_t synapseType = 0;
};
struct caer_corvex_sram_entry {
    std::uint16_t neuronAddress = 0;
    std::uint8_t sramId = 0;
    std::uint8_t virtualCoreId = 0;
    bool sx = false;
    std::uint8_t dx = 0;
    bool sy = false;
    std::uint8_t dy = 0;
    std::uint8_t destinationCore = 0;
};
inline std::uint32_t caerCorvexWordKind(std::uint32_t word) { return word >> CAER_CORVEX_WORD_KIND_SHIFT; }
caer_corvex_cam_entry caerCorvexParseCamBits(std::uint32_t word);
caer_corvex_sram_entry caerCorvexParseSramBits(std::uint32_t word);
