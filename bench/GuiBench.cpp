// Frame time of the visualiser's window with two 128 x 128 activity plots
// while an event stream arrives; every batch goes to both plots, as when a
// splitter routes one stream to two plots whose predicates accept it all.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "XvfbServer.hpp"
#include "graph/GUIWindow.hpp"
#include "vantor/imgui/ActivityPlot.hpp"

namespace {

constexpr std::size_t batchSize = 1000;

// Started on the first call and kept in a function-local static, so both rates draw on the same
// server and it lives until the program exits.
ostrel::testing::XvfbServer& display()
{
    static ostrel::testing::XvfbServer server("1920x1080x24");
    return server;
}

// Builds 64 batches of 1000 events before timing starts, so event generation costs the frames
// nothing. The fixed seed gives each run the same events. Timestamps run on from batch to batch, 0
// to 63999, and start over when the caller cycles back to the first batch.
std::vector<std::vector<vantor::Event>> makeBatches()
{
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint64_t> coordinate(0, 127);
    std::vector<std::vector<vantor::Event>> batches(64);
    std::uint32_t timestamp = 0;
    for (auto& batch : batches) {
        batch.reserve(batchSize);
        for (std::size_t i = 0; i < batchSize; ++i)
            batch.emplace_back(0, coordinate(random), coordinate(random), 0, timestamp++, i & 1u);
    }
    return batches;
}

void BM_FrameWithTwoActivityPlots(benchmark::State& state)
{
    // Must come before the window is made, which needs the display.
    if (!display().available()) {
        state.SkipWithError(("no X display: " + display().error()).c_str());
        return;
    }
    const double eventsPerSecond = static_cast<double>(state.range(0));
    const auto batches = makeBatches();

    graph::nodes::GUIWindow window(1920, 1080, "Visualizer", 1);
    vantor::imgui::ActivityPlot first(128, 128, window.getWindow(), "first###1");
    vantor::imgui::ActivityPlot second(128, 128, window.getWindow(), "second###2");
    auto frame = [&] {
        window.prepareNewFrame();
        first.draw();
        second.draw();
        window.renderFrame();
    };
    for (int i = 0; i < 3; ++i) frame(); // fonts, textures, window layout

    std::uint64_t delivered = 0;
    std::size_t next = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The stream is paced by the clock, not by the frame count: before each frame, every whole
        // batch due by now goes in. At 1,000,000 events/s a 16 ms frame brings 16 batches, and a
        // slower frame brings more to the next. At rate 0 the test is 1000 <= 0, so no events
        // arrive and the empty plots are timed. The time is read once per frame, outside this
        // loop, so the loop ends.
        while (static_cast<double>(delivered + batchSize) <= eventsPerSecond * elapsed) {
            const auto& batch = batches[next++ % batches.size()];
            first.addEvents(batch);
            second.addEvents(batch);
            delivered += batchSize;
        }
        frame();
    }
    // An event counts once here, though both plots receive it.
    state.counters["stream_events_per_s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_FrameWithTwoActivityPlots)
    ->ArgName("stream_events_per_s")
    ->Arg(0)
    ->Arg(1'000'000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

} // namespace
