// An arbel chip's output from the emulated chip to a buffer node, beside the link alone,
// through the family's chip benchmarks (ChipBench.hpp): output spikes, 32 to a link packet.
#include <cstdint>
#include <vector>

#include "ArbelBoard.hpp"
#include "ChipBench.hpp"

namespace {

// Spikes of every output neuron at rising time steps.
std::vector<std::uint64_t> spikePattern()
{
    std::vector<std::uint64_t> pattern;
    for (std::uint32_t i = 0; i < 4096; ++i)
        pattern.push_back(arbel::emulated::spikeWord(static_cast<std::uint8_t>(i % 8), i / 8));
    return pattern;
}

const bool registered = chipbench::registerChipBenchmarks<testsupport::ArbelBoard>(spikePattern);

} // namespace
