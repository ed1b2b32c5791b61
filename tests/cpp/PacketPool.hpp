#pragma once
// What the link tests ask of the hub's packet pool and of the packets they tag.
#include <cstdint>

#include "tolvane/PacketBuffer.hpp"
#include "tolvane/Tolvane.hpp"

namespace pooltest {

// Buffers taken from the pool and not yet back.
inline std::int64_t buffersOut()
{
    std::uint32_t inCirculation = 0, pooled = 0;
    tolvane::Tolvane::getBufferPoolStats(inCirculation, pooled);
    return std::int64_t(inCirculation) - std::int64_t(pooled);
}

// The first payload word, which tags a test's packet.
inline std::uint32_t tagOf(const tolvane::PacketBuffer& p)
{
    return std::uint32_t(p.payload[0]) | std::uint32_t(p.payload[1]) << 8 | std::uint32_t(p.payload[2]) << 16 |
           std::uint32_t(p.payload[3]) << 24;
}

} // namespace pooltest
