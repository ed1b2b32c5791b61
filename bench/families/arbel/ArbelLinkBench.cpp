// The arbel chip module's paths through the SPI link: a full-size configuration's
// writes merged into commands and encoded into link packets (aim: 10 ms or less),
// spike words encoded and decoded, SPI replies paired and decoded, memory readout words
// decoded by range (aim for each: 50 M words per second or more); and each kind of input
// event encoded into packets with and without the batch's field checks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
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

// Each kind of input event into link packets, with the batch's field checks and
// (Unchecked) without them, so the two figures show what the checks cost.
constexpr std::uint32_t encodedEvents = 8192;

std::vector<InputEvent> eventsOf(InputEvent (*make)(std::uint32_t))
{
    std::vector<InputEvent> events;
    events.reserve(encodedEvents);
    for (std::uint32_t i = 0; i < encodedEvents; ++i) events.push_back(make(i));
    return events;
}

// Every kind in turn, runs of a few each, the field-less commands now and then.
InputEvent mixedEvent(std::uint32_t i)
{
    const std::uint32_t run = i / 8, n = i % 8;
    switch (run % 12) {
    case 0: return Spike{static_cast<std::uint8_t>(i), i};
    case 1: return WriteRegisterValue{static_cast<std::uint8_t>(16 + n), i};
    case 2: return ReadRegisterValue{static_cast<std::uint8_t>(16 + n)};
    case 3: return WriteMemoryValue{0x1000 + i, static_cast<std::int32_t>(i)};
    case 4: return ReadMemoryValue{0x1000 + i};
    case 5: return ReadMembranePotential{static_cast<std::uint16_t>(i % 1008)};
    case 6: return ReadSynapticCurrent{static_cast<std::uint16_t>(i % 1008)};
    case 7: return ReadReservoirSynapticCurrent2{static_cast<std::uint16_t>(i % 1000)};
    case 8: return ReadReservoirSpike{static_cast<std::uint16_t>(i % 1000)};
    case 9: return n == 0 ? InputEvent{TriggerProcessing{}} : InputEvent{Spike{static_cast<std::uint8_t>(i), i}};
    case 10: return n == 0 ? InputEvent{ReadVersion{}} : InputEvent{ReadMemoryValue{0x2000 + i}};
    default: return n == 0 ? InputEvent{TriggerReadout{}} : InputEvent{WriteMemoryValue{0x3000 + i, 1}};
    }
}

const std::pair<const char*, InputEvent (*)(std::uint32_t)> encodedKinds[] = {
    {"Spikes", [](std::uint32_t i) -> InputEvent { return Spike{static_cast<std::uint8_t>(i), i}; }},
    {"RegisterWrites",
     [](std::uint32_t i) -> InputEvent { return WriteRegisterValue{static_cast<std::uint8_t>(i % 256), i}; }},
    {"RegisterReads", [](std::uint32_t i) -> InputEvent { return ReadRegisterValue{static_cast<std::uint8_t>(i % 256)}; }},
    {"MemoryWrites",
     [](std::uint32_t i) -> InputEvent { return WriteMemoryValue{0x1000 + i, static_cast<std::int32_t>(i)}; }},
    {"MemoryReads", [](std::uint32_t i) -> InputEvent { return ReadMemoryValue{0x1000 + i}; }},
    {"MembranePotentialReads",
     [](std::uint32_t i) -> InputEvent { return ReadMembranePotential{static_cast<std::uint16_t>(i % 1008)}; }},
    {"SynapticCurrentReads",
     [](std::uint32_t i) -> InputEvent { return ReadSynapticCurrent{static_cast<std::uint16_t>(i % 1008)}; }},
    {"SynapticCurrent2Reads",
     [](std::uint32_t i) -> InputEvent { return ReadReservoirSynapticCurrent2{static_cast<std::uint16_t>(i % 1000)}; }},
    {"ReservoirSpikeReads",
     [](std::uint32_t i) -> InputEvent { return ReadReservoirSpike{static_cast<std::uint16_t>(i % 1000)}; }},
    {"MixedEvents", mixedEvent},
};

template <bool checked>
void encodeToPackets(benchmark::State& state, const std::vector<InputEvent>& events)
{
    tolvane::PacketQueue queue(1 << 20);
    const tolvane::ModuleChannel channel(2, queue);
    std::size_t packets = 0;
    for (auto _ : state) {
        arbel::detail::LinkState links;
        if constexpr (checked) arbel::Family::Protocol::send(channel, events, links);
        else arbel::Family::Protocol::sendUnchecked(channel, events, links);
        packets = queue.size();
        drain(queue);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events.size()));
    state.counters["packets"] = static_cast<double>(packets);
}

const bool encodingRegistered = [] {
    for (const auto& [kind, make] : encodedKinds) {
        const auto events = eventsOf(make);
        // With --benchmark_repetitions, the fastest repetition beside the mean and median.
        const auto fastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
        benchmark::RegisterBenchmark((std::string("Encode") + kind).c_str(),
                                     [events](benchmark::State& state) { encodeToPackets<true>(state, events); })
            ->ComputeStatistics("min", fastest);
        benchmark::RegisterBenchmark((std::string("Encode") + kind + "Unchecked").c_str(),
                                     [events](benchmark::State& state) { encodeToPackets<false>(state, events); })
            ->ComputeStatistics("min", fastest);
    }
    return true;
}();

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
