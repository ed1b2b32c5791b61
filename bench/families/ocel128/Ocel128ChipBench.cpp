// An ocel128 sensor's output from the emulated sensor to a buffer node through the test
// board, beside the link alone, through the family's chip benchmarks (ChipBench.hpp):
// DVS words, 32 to a raw packet. BM_ModuleDecodesQueuedPackets decodes raw DVS packets
// waiting in the chip module's queue on one core.
#include <cstdint>
#include <vector>

#include "ChipBench.hpp"
#include "Ocel128Rig.hpp"
#include "tolvane/Tolvane.hpp"

namespace {

namespace sensor = ocel128::emulated::words;

// DVS events over the whole array, both polarities, varied layers.
std::vector<std::uint64_t> dvsPattern()
{
    std::vector<std::uint64_t> pattern;
    for (std::uint32_t i = 0; i < 4096; ++i)
        pattern.push_back(sensor::dvs(static_cast<std::uint8_t>(i % 16), i % 3 == 0, static_cast<std::uint8_t>(i % 128),
                                      static_cast<std::uint8_t>(i * 7 % 128), i));
    return pattern;
}

const bool registered = chipbench::registerChipBenchmarks<testsupport::Ocel128Rig>(dvsPattern);

constexpr std::size_t batchEvents = 32768;

void BM_ModuleDecodesQueuedPackets(benchmark::State& state)
{
    tolvane::PacketQueue outgoing;
    ocel128Testboard::TolvaneModule module(outgoing);
    const auto pattern = dvsPattern();
    constexpr std::size_t packets = batchEvents / 32;
    std::uint64_t events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t p = 0; p < packets; ++p) {
            auto packet = tolvane::Tolvane::getRawPacketBuffer(2, tolvane::HdrExtFmt::action, tolvane::PktFmt::raw);
            for (std::size_t w = 0; w < 32; ++w) packet->push_back(pattern[(p * 32 + w) % pattern.size()], 8);
            packet->prepToSend();
            module.receive(std::move(packet));
        }
        state.ResumeTiming();
        const auto out = module.read();
        events += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(events));
}
BENCHMARK(BM_ModuleDecodesQueuedPackets);

} // namespace
