// The road of a mirel2 chip's output into a program, in events per second: the emulated
// chip's generator, unthrottled, sends spikes (32 to a link packet) through the emulated
// FX3 board, USB and the board link's reader/writer thread to the chip module's queue;
// the model's worker decodes them and forwards them from its source node to a buffer
// node, which the benchmark's thread drains. Beside it, on the same stream, the board
// link alone: the module's queue drained by the benchmark's thread, packets counted and
// let go without decoding. The difference is the cost of the module, the model and the
// nodes. Run it pinned to two or three cores (taskset -c 2,3): the link, the worker and
// the reader each have a thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "Mirel2Board.hpp"
#include "graph/BufferSinkNode.hpp"
#include "mirel2/Mirel2Nodes.hpp"

namespace {

using testsupport::Mirel2Board;
namespace words = mirel2::emulated::words;

// Spikes of every layer with varied fields; the chip stamps them with its running count.
std::vector<std::uint64_t> spikePattern()
{
    std::vector<std::uint64_t> pattern;
    for (std::uint32_t i = 0; i < 4096; ++i)
        pattern.push_back(words::spike(static_cast<std::uint8_t>(i % 9), static_cast<std::uint16_t>(i * 7 % 1024),
                                       static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>(i * 3 % 64), 0));
    return pattern;
}

constexpr std::uint64_t eventsPerIteration = 32768;

void report(benchmark::State& state, const Mirel2Board& board, std::uint64_t events)
{
    const auto link = board.link.statistics();
    state.SetItemsProcessed(static_cast<std::int64_t>(events));
    state.SetBytesProcessed(static_cast<std::int64_t>(link.blocksReceived * tolvane::blockBytes));
    state.counters["link packets"] = benchmark::Counter(double(link.packetsReceived), benchmark::Counter::kIsRate);
    // Packets the module let go because its reader fell behind.
    state.counters["dropped"] = double(board.module->droppedPackets());
    if (link.packetsDropped + link.incompletePackets + link.failedReads != 0) state.SkipWithError("packets were lost");
}

// Chip to buffer node through the module, the model's worker and its source node.
void BM_ChipToBufferNode(benchmark::State& state)
{
    Mirel2Board board;
    mirel2::nodes::BufferSinkNode buffer;
    board.model->getSourceNode().addDestination(buffer.getInputChannel());
    board.chip->play(spikePattern(), 0, 0, true);
    std::uint64_t received = 0;
    std::uint64_t checksum = 0;
    // Warm up: the first events pass before timing starts.
    while (buffer.getNEvents(1, std::chrono::milliseconds(10000), {}).empty()) {
    }
    for (auto _ : state) {
        std::uint64_t got = 0;
        while (got < eventsPerIteration) {
            const auto events = buffer.getEventsBlocking(std::chrono::milliseconds(10000), {});
            if (events.empty()) {
                state.SkipWithError("the chip's output stopped");
                return;
            }
            got += events.size();
            checksum += std::get<mirel2::event::Spike>(events.back()).timestamp;
        }
        received += got;
    }
    benchmark::DoNotOptimize(checksum);
    report(state, board, received);
    board.chip->stopOutput();
}
BENCHMARK(BM_ChipToBufferNode)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same stream to the chip module's queue, drained without decoding: the board-link figure.
void BM_ChipToModuleQueue(benchmark::State& state)
{
    Mirel2Board board(false);
    // The link is stepped by the benchmark's own thread, as the link's receive benchmarks
    // do, into a queue of its own that the model's worker does not read.
    tolvane::PacketQueue queue;
    const auto keep = [&queue](tolvane::PacketBufferPtr packet) { queue.enqueue(std::move(packet)); };
    board.link.getPacketDispatcher()->setDispatchEntryEv32(mirel2::emulated::Chip::ModuleId, keep);
    board.link.getPacketDispatcher()->setDispatchEntryRaw(mirel2::emulated::Chip::ModuleId, keep);
    board.chip->play(spikePattern(), 0, 0, true);
    std::uint64_t received = 0;
    for (auto _ : state) {
        std::uint64_t got = 0;
        while (got < eventsPerIteration) {
            board.link.singleShotReadWrite();
            while (auto packet = queue.dequeue()) got += ((*packet)->header & 0xFF) / 8 + 1;
        }
        received += got;
    }
    report(state, board, received);
    board.chip->stopOutput();
}
BENCHMARK(BM_ChipToModuleQueue)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
