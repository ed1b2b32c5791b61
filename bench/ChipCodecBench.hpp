#pragma once
// Throughput of a chip family F's word codec on one core: output words decoded into
// events, input events encoded into words. Rates are in words per second
// (items_per_second), so both directions read alike. A family's bench file registers
// its instance with its own workloads: output words (plain, and mixed with the rarer
// kinds) and named batches of input events. A family with F::encodeUnchecked (its
// encoder without the field checks) gets each encoding benchmark twice.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace chipbench {

template <class F>
struct CodecWorkloads {
    // The output words to decode; the argument: mixed with the rarer kinds.
    std::function<std::vector<std::uint64_t>(bool mixed)> outputWords;
    // Benchmark name and the input events it encodes.
    std::vector<std::pair<std::string, std::function<std::vector<typename F::InputEvent>()>>> inputs;
    // Put before every name, so two families can run side by side in one program.
    std::string prefix = {};
};

template <class F>
bool registerCodecBenchmarks(CodecWorkloads<F> workloads)
{
    using OutputEvent = typename F::OutputEvent;
    const auto rates = [](benchmark::State& state, std::size_t words) {
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words));
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * words * sizeof(std::uint64_t)));
    };

    // Into a batch that is reused, as a reader fills its buffer; range(0): 1 mixed.
    const std::string& prefix = workloads.prefix;
    benchmark::RegisterBenchmark((prefix + "DecodeOutputWordsInPlace").c_str(),
                                 [words = workloads.outputWords, rates](benchmark::State& state) {
                                     const auto in = words(state.range(0) != 0);
                                     std::vector<OutputEvent> events(in.size());
                                     for (auto _ : state) {
                                         for (std::size_t i = 0; i < in.size(); ++i) F::decode(in[i], events[i]);
                                         benchmark::DoNotOptimize(events.data());
                                         benchmark::ClobberMemory();
                                     }
                                     rates(state, in.size());
                                 })
        ->Arg(0)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond);

    // One event per word, appended to a new batch.
    benchmark::RegisterBenchmark((prefix + "DecodeOutputWords").c_str(), [words = workloads.outputWords, rates](benchmark::State& state) {
        const auto in = words(state.range(0) != 0);
        for (auto _ : state) {
            std::vector<OutputEvent> events;
            events.reserve(in.size());
            for (const auto word : in) F::decode(word, events.emplace_back());
            benchmark::DoNotOptimize(events.data());
        }
        rates(state, in.size());
    })
        ->Arg(0)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond);

    const auto encodeWith = [](auto encode) {
        return [encode](benchmark::State& state, const auto& make) {
            const auto events = make();
            std::size_t words = 0;
            for (auto _ : state) {
                const auto out = encode(events);
                words = out.size();
                benchmark::DoNotOptimize(out.data());
            }
            state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words));
            state.counters["events_per_second"] = benchmark::Counter(
                static_cast<double>(state.iterations() * events.size()), benchmark::Counter::kIsRate);
        };
    };
    const auto checked = encodeWith([](const auto& events) { return F::encode(events); });
    // With --benchmark_repetitions, the fastest repetition beside the mean and median: on a
    // loaded machine the least disturbed run is the closest to the encoder's own cost.
    const auto fastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    for (auto& [name, make] : workloads.inputs) {
        benchmark::RegisterBenchmark((prefix + name).c_str(), [checked, make = make](benchmark::State& state) {
            checked(state, make);
        })->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
        // A family whose encoder checks every field shows what the checks cost beside it.
        if constexpr (requires(const std::vector<typename F::InputEvent>& events) { F::encodeUnchecked(events); }) {
            const auto unchecked = encodeWith([](const auto& events) { return F::encodeUnchecked(events); });
            benchmark::RegisterBenchmark((prefix + name + "Unchecked").c_str(), [unchecked, make = make](benchmark::State& state) {
                unchecked(state, make);
            })->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
        }
    }
    return true;
}

} // namespace chipbench
