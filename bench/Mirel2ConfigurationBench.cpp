// A fully populated mirel2 configuration (every layer in use, every weight, bias and
// neuron state set; about 260,000 memory writes): its validation, its translation into
// write events, and its JSON and binary forms both ways, on the calling thread.
// items_per_second counts configurations.
#include <benchmark/benchmark.h>

#include <string>

#include "Mirel2Fixtures.hpp"
#include "kestrum/JsonState.hpp"
#include "kestrum/Serialization.hpp"
#include "mirel2/ConfigToEventTranslator.hpp"
#include "mirel2/Validation.hpp"

namespace {
using mirel2::configuration::MirelConfiguration;

// Built on the first call and shared as a const object, so no benchmark can alter what another one
// measures.
const MirelConfiguration& populated()
{
    static const MirelConfiguration configuration = fixtures::populatedMirel2Configuration();
    return configuration;
}

void BM_Validate(benchmark::State& state)
{
    for (auto _ : state) {
        auto result = mirel2::validateConfiguration(populated());
        // The first tuple element is the verdict, the second the message. A rejected configuration
        // marks the run as an error, so no time is reported for it as if it had passed.
        if (!std::get<0>(result)) state.SkipWithError(std::get<1>(result).c_str());
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Validate)->Unit(benchmark::kMillisecond);

void BM_Translate(benchmark::State& state)
{
    // Set by each iteration and reported after the loop as a plain count, not a rate. The input
    // never changes, so the last list stands for them all.
    std::size_t events = 0;
    for (auto _ : state) {
        auto list = mirel2::event::mirelConfigurationToEvent(populated());
        events = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_Translate)->Unit(benchmark::kMillisecond);

void BM_JsonSave(benchmark::State& state)
{
    // Size of the last text saved. Multiplying it by the iterations gives the total bytes, as each
    // pass saves the same configuration.
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = kestrum::saveStateToJSON(populated());
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_JsonSave)->Unit(benchmark::kMillisecond);

void BM_JsonLoad(benchmark::State& state)
{
    // The text is made before the loop, so saving is not part of the time. The target is also
    // outside the loop: the first pass fills a default-constructed configuration, and later ones
    // load over the values left by the pass before.
    const std::string text = kestrum::saveStateToJSON(populated());
    MirelConfiguration target;
    for (auto _ : state) {
        kestrum::loadStateFromJSON(target, text);
        benchmark::DoNotOptimize(target);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonLoad)->Unit(benchmark::kMillisecond);

void BM_BinaryRoundTrip(benchmark::State& state)
{
    for (auto _ : state) {
        // One time covers both directions, including the temporary buffer, which lives until the
        // end of this statement.
        auto back = kestrum::deserializeExact<MirelConfiguration>(kestrum::serializeToBuffer(populated()));
        benchmark::DoNotOptimize(back);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BinaryRoundTrip)->Unit(benchmark::kMillisecond);
} // namespace
