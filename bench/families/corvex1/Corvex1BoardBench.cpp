// The corvex1 board's event and configuration paths: spike packets decoded in the data
// callback; an emulated board's spikes through the callback and the source node into a
// buffer sink drained on another thread; an unchanged apply; the words of a configuration
// that differs everywhere; Poisson rate writes to the board.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "corvex1/Corvex1Model.hpp"
#include "corvex1/Corvex1Wrapper.hpp"
#include "corvex1/emulation/PluggedCorvex1Board.hpp"
#include "emulation/EmulatedBus.hpp"
#include "graph/BufferSinkNode.hpp"

using namespace corvex1;

namespace {

// Keeps an emulated board plugged in for one benchmark. Declare it before the model or wrapper
// that opens the board, so that they are destroyed first and the board is still on the bus until
// then.
struct Board {
    Board()
    {
        // This is a static of the model class, so it must be zero before a model is constructed,
        // and it stays zero for later benchmarks in the process.
        Corvex1Model::startupPause = std::chrono::milliseconds(0);
        plugged = std::make_unique<emulated::PluggedCorvex1Board>(emulated::plugCorvex1Board("bench"));
    }
    // Clears the whole bus, not just this board, so two of these must not overlap.
    ~Board() { emulation::EmulatedBus::instance().unplugAll(); }
    std::unique_ptr<emulated::PluggedCorvex1Board> plugged;
};

void BM_SpikeDecoding(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<libcaer::events::SpikeEvent> spikes(n);
    // The three address fields cycle at different rates: i = 5 gives 1, 1 and 5, with 5 as the
    // timestamp too.
    for (std::size_t i = 0; i < n; ++i)
        spikes[i] = {emulated::spikeWord(static_cast<std::uint8_t>(i % 4), static_cast<std::uint8_t>((i / 4) % 4),
                                         static_cast<std::uint16_t>(i % 256)),
                     static_cast<std::int32_t>(i)};
    libcaer::events::EventPacketContainer container;
    container.addEventPacket(std::make_shared<libcaer::events::SpikeEventPacket>(std::move(spikes), 1, 1));
    for (auto _ : state) {
        // A fresh vector in each iteration puts its allocation and growth into the measured time.
        std::vector<Corvex1Event> events;
        appendCorvex1Events(container, events);
        benchmark::DoNotOptimize(events.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_SpikeDecoding)->Arg(4096)->Arg(65536);

void BM_BoardToBufferSink(benchmark::State& state)
{
    Board board;
    Corvex1Model model(device::DeviceInfo{});
    graph::nodes::BufferSinkNode<Corvex1Event> sink;
    model.getSourceNode().addDestination(sink.getInputChannel());
    std::atomic<bool> draining{true};
    std::atomic<std::uint64_t> drained{0};
    // The 50 ms limit on the blocking read lets the thread look at the flag again when no events
    // come, so the join below can finish.
    std::thread drain([&] {
        while (draining) drained += sink.getEventsBlocking(std::chrono::milliseconds(50), kestrum::StopRequest{}).size();
    });
    const auto perPacket = static_cast<int>(state.range(0));
    std::uint64_t total = 0;
    for (auto _ : state) {
        // One second's worth is what the generator gives before it is stopped.
        const auto before = drained.load();
        // The count is read before the generator starts, so the million events waited for are
        // counted from this iteration's own starting point.
        board.plugged->startGenerator(0, perPacket);
        while (drained.load() < before + 1'000'000) std::this_thread::yield();
        board.plugged->stopGenerator();
        // Adds what was really drained, which may be more than the million waited for.
        total += drained.load() - before;
    }
    // The flag has to fall before the join, and the join has to come before the sink and the
    // counters that the thread uses go out of scope.
    draining = false;
    drain.join();
    state.SetItemsProcessed(static_cast<std::int64_t>(total));
}
// Real time, because the decoding and draining run on other threads and this one mostly yields.
BENCHMARK(BM_BoardToBufferSink)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnchangedApply(benchmark::State& state)
{
    Board board;
    Corvex1Model model(device::DeviceInfo{});
    const auto configuration = model.getConfiguration();
    // Taken after the model is constructed, so its start-up traffic does not count against the
    // applies.
    const auto sends = board.plugged->wordSends();
    board.plugged->clearConfigTriples(); // the start-up's
    // A failed stream drops whatever is written to it; the clear after the loop must run before
    // the benchmark library prints its results.
    std::cout.setstate(std::ios::failbit); // the apply's line
    for (auto _ : state) model.applyConfiguration(configuration);
    std::cout.clear();
    if (board.plugged->wordSends() != sends || !board.plugged->configTriples().empty())
        state.SkipWithError("an unchanged apply reached the board");
}
BENCHMARK(BM_UnchangedApply)->Unit(benchmark::kMillisecond);

void BM_WordsDifferingEverywhere(benchmark::State& state)
{
    const Corvex1Configuration stored;
    Corvex1Configuration next;
    // Touches each synapse and destination: 4096 neurons with 64 and 4 of them make 262144 and
    // 16384 changed entries.
    for (auto& chip : next.chips)
        for (auto& core : chip.cores)
            for (auto& neuron : core.neurons) {
                for (auto& s : neuron.synapses) s.listenNeuronId = 1;
                for (auto& d : neuron.destinations) d.coreMask = 1;
            }
    std::size_t words = 0;
    for (auto _ : state) {
        // Restarts the count, so the counter reports one pass over the four chips and not the sum
        // of all iterations.
        words = 0;
        for (std::uint8_t c = 0; c < 4; ++c) words += chipDiffWords(stored, next, c).size();
        benchmark::DoNotOptimize(words);
    }
    state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_WordsDifferingEverywhere)->Unit(benchmark::kMillisecond);

void BM_RateWrites(benchmark::State& state)
{
    Board board;
    Corvex1Wrapper wrapper(0);
    Corvex1PoissonGen gen(wrapper);
    std::uint64_t i = 0;
    // The index walks 0 to 1023 and starts again, one write per iteration.
    for (auto _ : state) gen.writePoissonRateHz(i++ % 1024, 12.5);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_RateWrites);

} // namespace
