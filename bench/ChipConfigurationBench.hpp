#pragma once
// The configuration paths of a chip family F on the calling thread: validation of a
// populated configuration (where the family has one), its translation into write events, and its JSON and binary
// forms both ways (translation where the family has one). items_per_second counts
// configurations. A family's bench file
// registers its instance with the configuration it times:
//   const bool registered = chipbench::registerConfigurationBenchmarks<Family>(populated);
#include <benchmark/benchmark.h>

#include <ostream>
#include <sstream>
#include <string>

#include "kestrum/wire/JsonState.hpp"
#include "kestrum/wire/Serialization.hpp"

namespace chipbench {

// `workload` names the configuration in the benchmark names where a family times more than one.
template <class F>
bool registerConfigurationBenchmarks(const typename F::Configuration& (*populated)(), const std::string& workload = "")
{
    using Configuration = typename F::Configuration;
    const auto name = [&workload](const char* bench) {
        return workload.empty() ? std::string(bench) : std::string(bench) + "/" + workload;
    };
    // A family whose configuration has no validation times the rest.
    if constexpr (requires(std::ostream& report) { F::validate(populated(), report); }) {
        benchmark::RegisterBenchmark(name("BM_Validate").c_str(), [populated](benchmark::State& state) {
            for (auto _ : state) {
                std::ostringstream report;
                bool valid = F::validate(populated(), report);
                if (!valid) state.SkipWithError(report.str().c_str());
                benchmark::DoNotOptimize(valid);
            }
            state.SetItemsProcessed(state.iterations());
        })->Unit(benchmark::kMillisecond);
    }

    // A family whose translation is not written yet times the rest.
    if constexpr (requires { F::translate(populated()); }) {
        benchmark::RegisterBenchmark(name("BM_Translate").c_str(), [populated](benchmark::State& state) {
            std::size_t events = 0;
            for (auto _ : state) {
                auto list = F::translate(populated());
                events = list.size();
                benchmark::DoNotOptimize(list);
            }
            state.SetItemsProcessed(state.iterations());
            state.counters["events"] = static_cast<double>(events);
        })->Unit(benchmark::kMillisecond);
    }

    benchmark::RegisterBenchmark(name("BM_JsonSave").c_str(), [populated](benchmark::State& state) {
        std::size_t bytes = 0;
        for (auto _ : state) {
            auto text = kestrum::saveStateToJSON(populated());
            bytes = text.size();
            benchmark::DoNotOptimize(text);
        }
        state.SetItemsProcessed(state.iterations());
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    })->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark(name("BM_JsonLoad").c_str(), [populated](benchmark::State& state) {
        const std::string text = kestrum::saveStateToJSON(populated());
        Configuration target;
        for (auto _ : state) {
            kestrum::loadStateFromJSON(target, text);
            benchmark::DoNotOptimize(target);
        }
        state.SetItemsProcessed(state.iterations());
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    })->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark(name("BM_BinarySave").c_str(), [populated](benchmark::State& state) {
        for (auto _ : state) {
            auto bytes = kestrum::serializeToBuffer(populated());
            benchmark::DoNotOptimize(bytes);
        }
        state.SetItemsProcessed(state.iterations());
    })->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark(name("BM_BinaryLoad").c_str(), [populated](benchmark::State& state) {
        const auto bytes = kestrum::serializeToBuffer(populated());
        for (auto _ : state) {
            auto back = kestrum::deserializeExact<Configuration>(bytes);
            benchmark::DoNotOptimize(back);
        }
        state.SetItemsProcessed(state.iterations());
    })->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark(name("BM_BinaryRoundTrip").c_str(), [populated](benchmark::State& state) {
        for (auto _ : state) {
            auto back = kestrum::deserializeExact<Configuration>(kestrum::serializeToBuffer(populated()));
            benchmark::DoNotOptimize(back);
        }
        state.SetItemsProcessed(state.iterations());
    })->Unit(benchmark::kMillisecond);
    return true;
}

} // namespace chipbench
