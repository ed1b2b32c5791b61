/*
 * Packs the fields of bias, CAM and SRAM entries into 32-bit words and takes them apart again. On
 * the way in each integer field passes through fitting before it is shifted into place; on the way
 * out bitsOf cuts it free by the same offset and width. Generators and parsers spell these numbers
 * out separately, so a change of layout has to be made in both.
 */
#include "caer/CaerCorvex.hpp"

#include <stdexcept>
#include <string>

namespace {
// Returns the value unchanged when it fits, so a call can stand inside the packing expression.
// With 7 bits the limit is 1 << 7 = 128: 127 passes, 128 throws. bits must stay below 32, the
// width of the shifted 1u.
std::uint32_t fitting(unsigned value, unsigned bits, const char* field)
{
    if (value >= (1u << bits))
        throw std::invalid_argument(std::string("corvex word field ") + field + " does not fit its " +
                                    std::to_string(bits) + " bits: " + std::to_string(value));
    return value;
}

std::uint32_t bitsOf(std::uint32_t word, unsigned shift, unsigned bits)
{
    return (word >> shift) & ((1u << bits) - 1u);
}
} // namespace

std::uint32_t caerBiasCorvexGenerate(caer_bias_corvex bias)
{
    // Shifts bind tighter than |. Address 5, fine 2, coarse 1 and enabled give 5 + 256 + 32768 +
    // 262144 = 295173.
    return fitting(bias.biasAddress, 7, "bias address") | fitting(bias.fineValue, 8, "fine value") << 7 |
           fitting(bias.coarseValue, 3, "coarse value") << 15 | std::uint32_t{bias.enabled} << 18 |
           std::uint32_t{bias.sexN} << 19 | std::uint32_t{bias.typeNormal} << 20 | std::uint32_t{bias.biasHigh} << 21;
}

caer_bias_corvex caerBiasCorvexParse(std::uint32_t word)
{
    caer_bias_corvex bias;
    bias.biasAddress = static_cast<std::uint8_t>(bitsOf(word, 0, 7));
    bias.fineValue = static_cast<std::uint8_t>(bitsOf(word, 7, 8));
    bias.coarseValue = static_cast<std::uint8_t>(bitsOf(word, 15, 3));
    bias.enabled = bitsOf(word, 18, 1) != 0;
    bias.sexN = bitsOf(word, 19, 1) != 0;
    bias.typeNormal = bitsOf(word, 20, 1) != 0;
    bias.biasHigh = bitsOf(word, 21, 1) != 0;
    return bias;
}

std::uint32_t caerCorvexGenerateCamBits(std::uint16_t inputNeuronAddress, std::uint16_t neuronAddress,
                                        std::uint8_t camId, std::uint8_t synapseType)
{
    // Core 2, neuron 5 as input is 2 << 8 | 5 = 517, within the 10-bit limit of 1023.
    return fitting(synapseType, 2, "synapse type") | fitting(camId, 6, "CAM index") << 2 |
           fitting(neuronAddress, 10, "neuron address") << 8 |
           fitting(inputNeuronAddress, 10, "input neuron address") << 18 |
           CAER_CORVEX_WORD_CAM << CAER_CORVEX_WORD_KIND_SHIFT;
}

std::uint32_t caerCorvexGenerateSramBits(std::uint16_t neuronAddress, std::uint8_t sramId, std::uint8_t virtualCoreId,
                                         bool sx, std::uint8_t dx, bool sy, std::uint8_t dy,
                                         std::uint8_t destinationCore)
{
    return fitting(neuronAddress, 10, "neuron address") | fitting(sramId, 2, "SRAM index") << 10 |
           fitting(virtualCoreId, 2, "virtual core") << 12 | std::uint32_t{sx} << 14 | fitting(dx, 2, "dx") << 15 |
           std::uint32_t{sy} << 17 | fitting(dy, 2, "dy") << 18 | fitting(destinationCore, 4, "destination cores") << 20 |
           CAER_CORVEX_WORD_SRAM << CAER_CORVEX_WORD_KIND_SHIFT;
}

// The kind bits are not looked at: an SRAM word would be cut at the CAM offsets, so callers test
// caerCorvexWordKind first.
caer_corvex_cam_entry caerCorvexParseCamBits(std::uint32_t word)
{
    caer_corvex_cam_entry e;
    e.synapseType = static_cast<std::uint8_t>(bitsOf(word, 0, 2));
    e.camId = static_cast<std::uint8_t>(bitsOf(word, 2, 6));
    e.neuronAddress = static_cast<std::uint16_t>(bitsOf(word, 8, 10));
    e.inputNeuronAddress = static_cast<std::uint16_t>(bitsOf(word, 18, 10));
    return e;
}

caer_corvex_sram_entry caerCorvexParseSramBits(std::uint32_t word)
{
    caer_corvex_sram_entry e;
    e.neuronAddress = static_cast<std::uint16_t>(bitsOf(word, 0, 10));
    e.sramId = static_cast<std::uint8_t>(bitsOf(word, 10, 2));
    e.virtualCoreId = static_cast<std::uint8_t>(bitsOf(word, 12, 2));
    e.sx = bitsOf(word, 14, 1) != 0;
    e.dx = static_cast<std::uint8_t>(bitsOf(word, 15, 2));
    e.sy = bitsOf(word, 17, 1) != 0;
    e.dy = static_cast<std::uint8_t>(bitsOf(word, 18, 2));
    e.destinationCore = static_cast<std::uint8_t>(bitsOf(word, 20, 4));
    return e;
}
