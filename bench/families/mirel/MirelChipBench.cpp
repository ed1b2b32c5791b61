// A mirel chip's output from the emulated chip to a buffer node, beside the link alone,
// through the family's chip benchmarks (ChipBench.hpp): spikes of every layer, 32 to a
// link packet. Beside them, the chip module on one core: a batch of input events packed
// into its packets (router events and spikes), and received raw packets decoded.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ChipBench.hpp"
#include "MirelBoard.hpp"
#include "tolvane/Tolvane.hpp"

namespace {

namespace words = mirel::emulated::words;
using namespace mirel::event;

// Spikes of every layer with varied fields; the chip stamps them with its running count.
std::vector<std::uint64_t> spikePattern()
{
    std::vector<std::uint64_t> pattern;
    for (std::uint32_t i = 0; i < 4096; ++i)
        pattern.push_back(words::spike(static_cast<std::uint8_t>(i % 9), static_cast<std::uint16_t>(i * 7 % 1024),
                                       static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>(i * 3 % 64), 0));
    return pattern;
}

const bool registered = chipbench::registerChipBenchmarks<testsupport::MirelBoard>(spikePattern);

constexpr std::size_t batchEvents = 32768;

// range(0): 0 router events (6-byte words in extended packets), 1 spikes (raw packets).
void BM_ModulePacksABatch(benchmark::State& state)
{
    tolvane::PacketQueue outgoing;
    mirelDevKit::TolvaneModule module(outgoing);
    std::vector<InputEvent> batch;
    for (std::size_t i = 0; i < batchEvents; ++i) {
        const auto x = static_cast<std::uint8_t>(i % 128), y = static_cast<std::uint8_t>(i / 128 % 128);
        if (state.range(0) == 0) batch.push_back(RouterEvent{13, static_cast<std::uint16_t>(i % 2), y, x});
        else batch.push_back(Spike{static_cast<std::uint8_t>(i % 9), static_cast<std::uint16_t>(i % 1024), y, x,
                                   static_cast<std::uint32_t>(i)});
    }
    for (auto _ : state) {
        module.write(batch);
        auto packets = outgoing.takeWaiting();
        benchmark::DoNotOptimize(packets);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batchEvents));
}
BENCHMARK(BM_ModulePacksABatch)->Arg(0)->Arg(1);

// Raw packets of 32 output words each, waiting in the module's queue, decoded by a read.
void BM_ModuleDecodesRawPackets(benchmark::State& state)
{
    tolvane::PacketQueue outgoing;
    mirelDevKit::TolvaneModule module(outgoing);
    const auto pattern = spikePattern();
    constexpr std::size_t packets = batchEvents / 32;
    std::uint64_t events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t p = 0; p < packets; ++p) {
            auto packet =
                tolvane::Tolvane::getRawPacketBuffer(2, tolvane::HdrExtFmt::action, tolvane::PktFmt::raw);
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
BENCHMARK(BM_ModuleDecodesRawPackets);

} // namespace
