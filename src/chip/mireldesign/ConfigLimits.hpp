#pragma once
// The chip's limits and memory sizes, shared by every family built on this design: the
// validation reads them, and the memory helpers give what a layer needs.
#include <array>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace chip::mireldesign {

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
inline constexpr std::uint8_t DVS_CURRENT_CONTROL_MIN = 0;
inline constexpr std::uint8_t DVS_CURRENT_CONTROL_MAX = 15;
inline constexpr int MAX_INPUT_ADDRESS_INTERPRETATION_MODE = 3;

// Entries of each CNN layer's weight and neuron memories, by layer 0 to 8.
inline constexpr std::array<std::uint64_t, 9> weightsMemorySize{16384, 16384, 16384, 32768, 32768,
                                                                65536, 65536, 16384, 16384};
inline constexpr std::array<std::uint64_t, 9> neuronsMemorySize{65536, 65536, 65536, 32768, 32768,
                                                                16384, 16384, 16384, 16384};

namespace detail {
inline std::uint64_t tableEntry(const std::array<std::uint64_t, 9>& table, std::uint8_t layer)
{
    if (layer >= table.size())
        throw std::out_of_range("array::at: layer " + std::to_string(layer) + " is not one of the chip's " +
                                std::to_string(table.size()) + " CNN layers");
    return table[layer];
}
} // namespace detail

// The layer's entry; std::out_of_range ("array::at") for a layer of 9 or more.
inline std::uint64_t getMaximumWeightMemory(std::uint8_t layer) { return detail::tableEntry(weightsMemorySize, layer); }

inline std::uint64_t getMaximumNeuronMemory(std::uint8_t layer) { return detail::tableEntry(neuronsMemorySize, layer); }

// The output extent of one axis, (input - kernel + 2 * padding) / stride + 1 in 32-bit
// integers truncated toward zero (below 1 for a kernel larger than the padded input).
// std::invalid_argument for a stride of 0.
inline std::int32_t outputExtent(std::uint16_t inputSize, std::uint8_t kernelSize, std::uint8_t padding, std::uint8_t stride)
{
    if (stride == 0) throw std::invalid_argument("A stride of 0 has no output size.");
    const std::int32_t span = std::int32_t{inputSize} - kernelSize + 2 * std::int32_t{padding};
    return span / stride + 1;
}

// The same cut to 16 bits.
inline std::uint16_t getOutputSize(std::uint16_t inputSize, std::uint8_t kernelSize, std::uint8_t padding,
                            std::uint8_t stride)
{
    return static_cast<std::uint16_t>(outputExtent(inputSize, kernelSize, padding, stride));
}

// Smallest e with 2^e >= n, for n >= 1.
inline unsigned ceilLog2(std::uint64_t n) { return n <= 1 ? 0 : static_cast<unsigned>(std::bit_width(n - 1)); }

// Memory a layer of this geometry needs: the feature count times the other extents,
// each rounded up to a power of two; 0 when a count or extent is below 1 (no such layer
// passes validation). Counts are 16 bits and each exponent at most 16: no shift overflows.
inline std::uint64_t weightMemory(std::uint16_t inputFeatures, std::uint16_t outputFeatures, std::uint8_t kernelSize)
{
    if (inputFeatures < 1 || outputFeatures < 1 || kernelSize < 1) return 0;
    const std::uint64_t area = std::uint64_t{kernelSize} * kernelSize;
    return std::uint64_t{inputFeatures} << (ceilLog2(outputFeatures) + ceilLog2(area));
}

inline std::uint64_t neuronMemory(std::uint16_t outputFeatures, std::int32_t outputX, std::int32_t outputY)
{
    if (outputFeatures < 1 || outputX < 1 || outputY < 1) return 0;
    return std::uint64_t{outputFeatures} << (ceilLog2(static_cast<std::uint64_t>(outputX)) + ceilLog2(static_cast<std::uint64_t>(outputY)));
}

template <class Layer>
std::uint64_t computeWeightMemory(const Layer& layer)
{
    const auto& d = layer.dimensions;
    return weightMemory(d.input_shape.feature_count, d.output_shape.feature_count, d.kernel_size);
}

template <class Layer>
std::uint64_t computeNeuronMemory(const Layer& layer)
{
    const auto& d = layer.dimensions;
    const std::int32_t x = outputExtent(d.input_shape.size.x, d.kernel_size, d.padding.x, d.stride.x);
    const std::int32_t y = outputExtent(d.input_shape.size.y, d.kernel_size, d.padding.y, d.stride.y);
    return neuronMemory(d.output_shape.feature_count, x, y);
}

} // namespace chip::mireldesign
