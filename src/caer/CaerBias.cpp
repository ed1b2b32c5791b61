#include "caer/CaerBias.hpp"

#include <stdexcept>
#include <string>

// Layout of the parameter: bit 0 enabled, bit 1 N-type, bit 2 normal type, bit 3 normal
// current level, bits 4 to 11 fine value, bits 12 to 14 coarse value.
namespace {
constexpr unsigned FineShift = 4;
constexpr unsigned CoarseShift = 12;
} // namespace

std::uint16_t caerBiasCoarseFineGenerate(caer_bias_coarsefine bias)
{
    if (bias.coarseValue > 7)
        throw std::invalid_argument("coarse bias value must be between 0 and 7: " + std::to_string(bias.coarseValue));
    unsigned value = (bias.enabled ? 1u : 0u) | (bias.sexN ? 2u : 0u) | (bias.typeNormal ? 4u : 0u) |
                     (bias.currentLevelNormal ? 8u : 0u);
    value |= static_cast<unsigned>(bias.fineValue) << FineShift;
    value |= static_cast<unsigned>(bias.coarseValue) << CoarseShift;
    return static_cast<std::uint16_t>(value);
}

caer_bias_coarsefine caerBiasCoarseFineParse(std::uint16_t value)
{
    caer_bias_coarsefine bias;
    bias.enabled = (value & 1u) != 0;
    bias.sexN = (value & 2u) != 0;
    bias.typeNormal = (value & 4u) != 0;
    bias.currentLevelNormal = (value & 8u) != 0;
    bias.fineValue = static_cast<std::uint8_t>((value >> FineShift) & 0xFFu);
    bias.coarseValue = static_cast<std::uint8_t>((value >> CoarseShift) & 0x7u);
    return bias;
}
