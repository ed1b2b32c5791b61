// A fennic chip's output from the emulated chip to a buffer node, beside the link alone,
// through the family's chip benchmarks (ChipBench.hpp), and mirel's on the same pattern
// in the same run: the two families share the design, so their figures should match.
// Spikes of every layer with varied fields, 32 to a link packet.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ChipBench.hpp"
#include "FennicBoard.hpp"
#include "MirelBoard.hpp"

namespace {

namespace words = mirel::emulated::words;

std::vector<std::uint64_t> spikePattern()
{
    std::vector<std::uint64_t> pattern;
    for (std::uint32_t i = 0; i < 4096; ++i)
        pattern.push_back(words::spike(static_cast<std::uint8_t>(i % 9), static_cast<std::uint16_t>(i * 7 % 1024),
                                       static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>(i * 3 % 64), 0));
    return pattern;
}

const bool registered = chipbench::registerChipBenchmarks<testsupport::FennicBoard>(spikePattern, "fennic/") &&
                        chipbench::registerChipBenchmarks<testsupport::MirelBoard>(spikePattern, "mirel/");

} // namespace
