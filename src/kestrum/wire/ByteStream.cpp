/*
 * Copies a byte vector into a string stream.
 */
#include "kestrum/wire/ByteStream.hpp"

#include <string>

namespace kestrum {

std::stringstream sstreamFromBuffer(const std::vector<std::uint8_t>& bytes)
{
    // Without ios_base::ate, writes overwrite from the first byte.
    return std::stringstream(std::string(bytes.begin(), bytes.end()), std::ios_base::in | std::ios_base::out);
}

} // namespace kestrum
