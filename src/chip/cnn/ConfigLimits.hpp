#pragma once
// Limits of the CNN chips, the same on every chip of it: the values
// a validated configuration may hold, and each CNN layer's weight and neuron memory. A
// family brings them into its own namespace with `using namespace chip::cnn::limits`.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace chip::cnn::limits {

inline constexpr std::size_t CNN_LAYER_COUNT = 9;

inline constexpr std::array<std::uint8_t, 4> CNN_STRIDE_VALUES{1, 2, 4, 8};
inline constexpr std::uint8_t CNN_MIN_PADDING = 0;
inline constexpr std::uint8_t CNN_MAX_PADDING = 7;
inline constexpr std::uint8_t CNN_MIN_KERNEL_SIZE = 1;
inline constexpr std::uint8_t CNN_MAX_KERNEL_SIZE = 16;
inline constexpr std::uint16_t CNN_MIN_FEATURE_NUMBER = 1;
inline constexpr std::uint16_t CNN_MAX_FEATURE_NUMBER = 1024;
inline constexpr std::uint8_t CNN_MIN_INPUT_FEATURE_SIZE = 1;
inline constexpr std::uint8_t CNN_MAX_INPUT_FEATURE_SIZE = 128;
inline constexpr std::uint8_t CNN_MIN_OUTPUT_FEATURE_SIZE = 1;
inline constexpr std::uint8_t CNN_MAX_OUTPUT_FEATURE_SIZE = 64;
inline constexpr std::uint16_t CNN_DESTINATION_MIN_FEATURE_SHIFT = 0;
inline constexpr std::uint16_t CNN_DESTINATION_MAX_FEATURE_SHIFT = 1023;
inline constexpr std::array<std::uint8_t, 4> CNN_POOLING_VALUES{1, 2, 4, 8};
inline constexpr std::int16_t CNN_MIN_HIGH_THRESHOLD = 0;
inline constexpr std::int16_t CNN_MAX_HIGH_THRESHOLD = 32767;
inline constexpr std::int16_t CNN_MIN_LOW_THRESHOLD = -32768;
inline constexpr std::int16_t CNN_MAX_LOW_THRESHOLD = 0;
inline constexpr std::uint8_t DVS_MIN_ORDINATE = 0;
inline constexpr std::uint8_t DVS_MAX_ORDINATE = 127;
inline constexpr std::array<std::uint8_t, 3> DVS_POOLING_VALUES{1, 2, 4};
inline constexpr std::uint8_t CNN_BIST_READ_TIMING_MIN = 0;
inline constexpr std::uint8_t CNN_BIST_READ_TIMING_MAX = 3;
inline constexpr std::uint8_t MIN_INPUT_ADDRESS_INTERPRETATION_MODE = 0;
inline constexpr std::uint8_t MAX_INPUT_ADDRESS_INTERPRETATION_MODE = 3;
inline constexpr std::uint8_t MIN_P2S_INPUT_MODE = 0;
inline constexpr std::uint8_t MAX_P2S_INPUT_MODE = 3;
inline constexpr std::uint8_t MIN_NEURON_CLOCK_DELAY = 0;
inline constexpr std::uint8_t MAX_NEURON_CLOCK_DELAY = 7;
inline constexpr std::uint8_t MIN_NEURON_RESET_DELAY = 0;
inline constexpr std::uint8_t MAX_NEURON_RESET_DELAY = 7;
inline constexpr std::uint8_t MIN_SRAM_TIMING_CLOCK_PULSE = 0;
inline constexpr std::uint8_t MAX_SRAM_TIMING_CLOCK_PULSE = 63;
inline constexpr std::uint8_t MIN_SRAM_TIMING_CLOCK_SETUP = 0;
inline constexpr std::uint8_t MAX_SRAM_TIMING_CLOCK_SETUP = 63;
inline constexpr std::uint8_t MIN_SRAM_TIMING_MACRO_READ = 0;
inline constexpr std::uint8_t MAX_SRAM_TIMING_MACRO_READ = 3;
inline constexpr std::uint8_t DVS_CURRENT_CONTROL_MIN = 0;
inline constexpr std::uint8_t DVS_CURRENT_CONTROL_MAX = 15;
inline constexpr std::uint8_t DVS_SENSOR_IOUT_MIN = 0;
inline constexpr std::uint8_t DVS_SENSOR_IOUT_MAX = 63;
inline constexpr std::uint8_t IN_INTERFACE_HANDSHAKE_DELAY_MIN = 0;
inline constexpr std::uint8_t IN_INTERFACE_HANDSHAKE_DELAY_MAX = 7;
inline constexpr std::uint8_t IN_INTERFACE_SYNC_DECODER_DELAY_MIN = 0;
inline constexpr std::uint8_t IN_INTERFACE_SYNC_DECODER_DELAY_MAX = 7;
inline constexpr std::uint8_t IN_INTERFACE_OUT_CHANNEL_NUM_MIN = 1;
inline constexpr std::uint8_t IN_INTERFACE_OUT_CHANNEL_NUM_MAX = 3;

// Entries of each CNN layer's weight and neuron memories.
inline constexpr std::array<std::uint64_t, CNN_LAYER_COUNT> weightsMemorySize{16384, 16384, 16384, 32768, 32768,
                                                                              65536, 65536, 16384, 16384};
inline constexpr std::array<std::uint64_t, CNN_LAYER_COUNT> neuronsMemorySize{65536, 65536, 65536, 32768, 32768,
                                                                              16384, 16384, 16384, 16384};

} // namespace chip::cnn::limits

namespace chip::cnn {

using namespace limits;

// The layer's entry; std::out_of_range "array::at..." for a layer of 9 or more.
inline std::uint64_t memoryTableEntry(const std::array<std::uint64_t, CNN_LAYER_COUNT>& table, std::uint64_t layer)
{
    if (layer >= table.size())
        throw std::out_of_range("array::at: layer " + std::to_string(layer) + " is not one of the chip's " +
                                std::to_string(table.size()) + " CNN layers");
    return table[layer];
}

} // namespace chip::cnn
