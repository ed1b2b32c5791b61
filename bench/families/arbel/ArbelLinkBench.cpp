// The arbel chip module's paths through the SPI link: a full-size configuration's
// writes merged into commands and encoded into link packets (aim: 10 ms or less),
// spike words encoded and decoded, SPI replies paired and decoded, memory readout words
// decoded by range (aim for each: 50 M words per second or more).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ArbelFullConfiguration.hpp"
#include "arbel/TolvaneModule.hpp"
#include "arbel/Translation.hpp"
#include "tolvane/Tolvane.hpp"

namespace {

using namespace arbel::event;

void drain(tolvane::PacketQueue& queue)
{
    auto packets = queue.takeWaiting();
    tolvane::Tolvane::putPacketBuffers(packets.begin(), packets.end());
}

// The translation of the full-size configuration, as the model writes it.
void FullConfigurationToPackets(benchmark::State& state)
{
    const auto events = arbel::arbelConfigurationToEvent(arbelbench::populated());
    tolvane::PacketQueue queue(1 << 20);
    const tolvane::ModuleChannel channel(2, queue);
    std::size_t packets = 0;
    for (auto _ : state) {
        arbel::detail::LinkState links;
        arbel::Family::Protocol::send(channel, events, links);
        packets = queue.size();
        drain(queue);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events.size()));
    state.counters["events"] = static_cast<double>(events.size());
    state.counters["packets"] = static_cast<double>(packets);
}
BENCHMARK(FullConfigurationToPackets)->Unit(benchmark::kMillisecond);

void SpikesToPackets(benchmark::State& state)
{
    std::vector<InputEvent> spikes;
    for (std::uint32_t i = 0; i < 8192; ++i) spikes.emplace_back(Spike{static_cast<std::uint8_t>(i), i});
    tolvane::PacketQueue queue(1 << 20);
    const tolvane::ModuleChannel channel(2, queue);
    for (auto _ : state) {
        arbel::detail::LinkState links;
        arbel::Family::Protocol::send(channel, spikes, links);
        drain(queue);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * spikes.size()));
}
BENCHMARK(SpikesToPackets);

// Received packets of one kind: `make` fills one, the module reads a burst of them.
template <class Make>
void readBurst(benchmark::State& state, std::size_t packets, std::size_t wordsPerPacket, Make make,
               void (*prepare)(arbel::TolvaneModule&, std::size_t))
{
    tolvane::PacketQueue outgoing(1 << 20);
    arbel::TolvaneModule module(2, outgoing);
    drain(outgoing);
    std::size_t decoded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepare(module, packets);
        drain(outgoing);
        for (std::size_t p = 0; p < packets; ++p) module.receive(make(p));
        state.ResumeTiming();
        decoded = module.read().size();
        benchmark::DoNotOptimize(decoded);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * packets * wordsPerPacket));
    state.counters["events"] = static_cast<double>(decoded);
}

// An SPI link packet of this link type, its prefix written.
tolvane::PacketBufferPtr linkPacket(std::uint16_t type)
{
    auto packet = tolvane::Tolvane::getRawPacketBuffer(2, tolvane::HdrExtFmt::i2c, tolvane::PktFmt::extended);
    packet->push_back(0, 2);
    packet->push_back(type, 2);
    return packet;
}

void SpikeWordsFromPackets(benchmark::State& state)
{
    readBurst(
        state, 1024, 32,
        [](std::size_t p) {
            auto packet = tolvane::Tolvane::getRawPacketBuffer(2, tolvane::HdrExtFmt::action, tolvane::PktFmt::raw);
            for (std::uint64_t i = 0; i < 32; ++i) packet->push_back((p + i) << 32 | (i & 0xFF), 8);
            packet->prepToSend();
            return packet;
        },
        +[](arbel::TolvaneModule&, std::size_t) {});
}
BENCHMARK(SpikeWordsFromPackets);

// Replies to long-form reads of 60 memory words, each paired with its pending command.
void RepliesFromPackets(benchmark::State& state)
{
    constexpr std::uint32_t base = 0x12620;
    readBurst(
        state, 1024, 60,
        [](std::size_t p) {
            arbel::SpiCommand command{arbel::SpiCommand::Mode::Read, static_cast<std::uint32_t>(base + 60 * (p % 500)),
                                      std::vector<std::uint32_t>(60, 0x5A)};
            auto packet = arbel::generateLinkPacket(2, command, arbel::LinkType::Command);
            return packet;
        },
        +[](arbel::TolvaneModule& module, std::size_t packets) {
            std::vector<InputEvent> reads;
            for (std::size_t p = 0; p < packets; ++p)
                for (std::uint32_t i = 0; i < 60; ++i)
                    reads.emplace_back(ReadMemoryValue{static_cast<std::uint32_t>(base + 60 * (p % 500) + i)});
            // Commands of 60 words, one per reply packet.
            module.write(reads);
        });
}
BENCHMARK(RepliesFromPackets);

// Memory readout packets of 62 words walking five ranges of 62 words each.
void ReadoutWordsFromPackets(benchmark::State& state)
{
    readBurst(
        state, 1025, 62,
        [](std::size_t p) {
            auto packet = linkPacket(4);
            packet->push_back(0, 2);
            arbel::SpiPacketBufferAdapter out(*packet);
            for (std::uint32_t i = 0; i < 62; ++i) out.writeData(static_cast<std::uint32_t>(p + i));
            packet->prepToSend();
            return packet;
        },
        +[](arbel::TolvaneModule& module, std::size_t) {
            module.setReadoutMemories({{arbel::memory::V_MEM_STATE, 62},
                                       {arbel::memory::I_SYN_STATE, 62},
                                       {arbel::memory::I_SYN2_STATE, 62},
                                       {arbel::memory::SPIKE_STATE, 62},
                                       {arbel::memory::THRESHOLD, 62}});
        });
}
BENCHMARK(ReadoutWordsFromPackets);

} // namespace
