#pragma once
// The chip's limits and memory sizes, shared by every family built on this design. The
// limits and each CNN layer's memories are those of the CNN chips (chip/cnn/ConfigLimits.hpp);
// here are what the validation reads of them, and the memory a layer needs.
#include <bit>
#include <cstdint>
#include <stdexcept>

#include "chip/cnn/ConfigLimits.hpp"

namespace chip::mireldesign {

using namespace chip::cnn::limits;

// The layer's entry; std::out_of_range ("array::at") for a layer of 9 or more.
inline std::uint64_t getMaximumWeightMemory(std::uint8_t layer)
{
    return chip::cnn::memoryTableEntry(weightsMemorySize, layer);
}

inline std::uint64_t getMaximumNeuronMemory(std::uint8_t layer)
{
    return chip::cnn::memoryTableEntry(neuronsMemorySize, layer);
}

// The output extent of one axis, (input - kernel + 2 * padding) / stride + 1 in 32-bit
// integers truncated toward zero (below 1 for a kernel larger than the padded input).
// std::invalid_argument for a stride of 0.
inline std::int32_t outputExtent(std::uint16_t inputSize, std::uint8_t kernelSize, std::uint8_t padding,
                                 std::uint8_t stride)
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
    return std::uint64_t{outputFeatures}
           << (ceilLog2(static_cast<std::uint64_t>(outputX)) + ceilLog2(static_cast<std::uint64_t>(outputY)));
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
