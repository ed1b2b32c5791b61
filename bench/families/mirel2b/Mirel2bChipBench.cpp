// A mirel2b chip's output from the emulated chip to a buffer node, beside the link
// alone, through the family's chip benchmarks (ChipBench.hpp): spikes of every layer,
// 32 to a link packet, on the test board as its class opens it.
#include <cstdint>
#include <vector>

#include "ChipBench.hpp"
#include "Mirel2bBoardRig.hpp"

namespace {

namespace words = mirel2b::emulated::words;

// Spikes of every layer with varied fields; the chip stamps them with its running count.
std::vector<std::uint64_t> spikePattern()
{
    std::vector<std::uint64_t> pattern;
    for (std::uint32_t i = 0; i < 4096; ++i)
        pattern.push_back(words::spike(static_cast<std::uint8_t>(i % 9), static_cast<std::uint16_t>(i * 7 % 1024),
                                       static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>(i * 3 % 64), 0));
    return pattern;
}

const bool registered = chipbench::registerChipBenchmarks<testsupport::Mirel2bBoardRig>(spikePattern);

} // namespace
