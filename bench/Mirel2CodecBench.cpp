// Throughput of the mirel2 word codec on one core: output words decoded into events,
// input events encoded into input-interface words. Rates are in words per second
// (items_per_second), so both directions read alike.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "mirel2/EventCodec.hpp"

namespace {
using namespace mirel2::event;

constexpr std::size_t wordCount = 1 << 20;

// Spikes of the nine layers; with `mixed`, a quarter of DVS events and the other kinds.
std::vector<std::uint64_t> outputWords(bool mixed)
{
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> words(wordCount);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint64_t r = random();
        const std::uint64_t kind = !mixed || (r & 7) < 6 ? (r >> 3) % 9 : 9 + (r >> 3) % 7;
        words[i] = (static_cast<std::uint64_t>(i) << 32) | (kind << 22) | ((r >> 16) & 0x3FFFFF);
    }
    return words;
}

// Spikes injected into the routing: short runs to one layer and feature, and DVS events.
std::vector<InputEvent> routerEvents()
{
    std::mt19937 random(11);
    std::vector<InputEvent> events;
    events.reserve(wordCount / 2);
    while (events.size() < wordCount / 2) {
        const auto layer = static_cast<std::uint8_t>(random() % 9);
        const auto feature = static_cast<std::uint16_t>(random() % 64);
        for (unsigned n = 1 + random() % 8; n > 0; --n)
            events.push_back(RouterEvent{layer, feature, static_cast<std::uint8_t>(random() % 128),
                                         static_cast<std::uint8_t>(random() % 128)});
        for (unsigned n = random() % 4; n > 0; --n)
            events.push_back(DvsEvent{(random() & 1) != 0, static_cast<std::uint8_t>(random()),
                                      static_cast<std::uint8_t>(random()), 0});
    }
    return events;
}

// What a configuration writes: registers between layers, then weights, biases and states.
std::vector<InputEvent> configurationEvents()
{
    std::mt19937 random(13);
    std::vector<InputEvent> events;
    events.reserve(wordCount / 2);
    for (std::uint8_t layer = 0; events.size() < wordCount / 2; layer = static_cast<std::uint8_t>((layer + 1) % 9)) {
        for (std::uint8_t index = 0; index < 16; ++index)
            events.push_back(WriteRegisterValue{layer, 2, index, static_cast<std::uint16_t>(random() & 0xFF)});
        for (std::uint32_t address = 0; address < 4096; ++address)
            events.push_back(WriteWeightValue{layer, address, false, static_cast<std::int8_t>(random())});
        for (std::uint32_t address = 0; address < 64; ++address)
            events.push_back(WriteBiasValue{layer, address, false, static_cast<std::int16_t>(random())});
        for (std::uint32_t address = 0; address < 4096; ++address)
            events.push_back(WriteNeuronValue{layer, address, false, static_cast<std::int16_t>(random())});
    }
    return events;
}

void rates(benchmark::State& state, std::size_t words)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * words * sizeof(std::uint64_t)));
}

// Into a batch that is reused, as a reader fills its buffer; state.range(0): 0 spikes only, 1 mixed.
void DecodeOutputWordsInPlace(benchmark::State& state)
{
    const auto words = outputWords(state.range(0) != 0);
    std::vector<OutputEvent> events(words.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < words.size(); ++i) decodeOutputEventInto(words[i], events[i]);
        benchmark::DoNotOptimize(events.data());
        benchmark::ClobberMemory();
    }
    rates(state, words.size());
}
BENCHMARK(DecodeOutputWordsInPlace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One event returned per word, appended to a new batch.
void DecodeOutputWords(benchmark::State& state)
{
    const auto words = outputWords(state.range(0) != 0);
    for (auto _ : state) {
        std::vector<OutputEvent> events;
        events.reserve(words.size());
        for (const auto word : words) events.push_back(decodeOutputEvent(word));
        benchmark::DoNotOptimize(events.data());
    }
    rates(state, words.size());
}
BENCHMARK(DecodeOutputWords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void encode(benchmark::State& state, const std::vector<InputEvent>& events)
{
    std::size_t words = 0;
    for (auto _ : state) {
        const auto out = encodeInputInterfaceEvents(events);
        words = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words));
    state.counters["events_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * events.size()), benchmark::Counter::kIsRate);
}

void EncodeRouterEvents(benchmark::State& state) { encode(state, routerEvents()); }
BENCHMARK(EncodeRouterEvents)->Unit(benchmark::kMillisecond);

void EncodeConfigurationEvents(benchmark::State& state) { encode(state, configurationEvents()); }
BENCHMARK(EncodeConfigurationEvents)->Unit(benchmark::kMillisecond);

} // namespace
