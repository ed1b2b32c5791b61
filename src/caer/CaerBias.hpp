#pragma once
// Coarse-fine bias values of the DAVIS cameras' bias generator, packed into the 16-bit
// parameter that the bias configuration module takes, and read back from it.
#include <cstdint>

struct caer_bias_coarsefine {
    std::uint8_t coarseValue = 0; // 0 to 7
    std::uint8_t fineValue = 0;   // 0 to 255
    bool enabled = false;
    bool sexN = false;            // N-type; P-type when false
    bool typeNormal = false;      // normal; cascode when false
    bool currentLevelNormal = false; // normal; low when false
};

// Throws std::invalid_argument for a coarse value above 7: it would select another bias.
std::uint16_t caerBiasCoarseFineGenerate(caer_bias_coarsefine bias);
caer_bias_coarsefine caerBiasCoarseFineParse(std::uint16_t value);
