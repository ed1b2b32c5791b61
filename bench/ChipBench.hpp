#pragma once
// The road of a chip's output into a program, in events per second, for a chip family
// on its emulated board: the emulated chip's generator, unthrottled, sends a family's
// pattern of output words through the emulated FX3 board, USB and the board link's
// reader/writer thread to the chip module's queue; the model's worker decodes them and
// forwards them from its source node to a buffer node, which the benchmark's thread
// drains. Beside it, on the same stream, the board link alone: the module's queue
// drained by the benchmark's thread, packets counted and let go without decoding. The
// difference is the cost of the module, the model and the nodes. Run it pinned to two
// or three cores (taskset -c 2,3): the link, the worker and the reader each have a
// thread.
//
// Board: the family's emulated board rig, built with its link started or (false) left
// to be stepped by hand, with `link`, `model`, `module` and `chip` (play, stopOutput).
// A family's bench file registers its instance with its word pattern:
//   const bool registered = chipbench::registerChipBenchmarks<Board>(pattern);
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "graph/BufferSinkNode.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/TolvaneReaderWriter.hpp"

namespace chipbench {

inline constexpr std::uint64_t eventsPerIteration = 32768;

template <class Board>
void reportChipRun(benchmark::State& state, const Board& board, std::uint64_t events)
{
    const auto link = board.link.statistics();
    state.SetItemsProcessed(static_cast<std::int64_t>(events));
    state.SetBytesProcessed(static_cast<std::int64_t>(link.blocksReceived * tolvane::blockBytes));
    state.counters["link packets"] = benchmark::Counter(double(link.packetsReceived), benchmark::Counter::kIsRate);
    // Packets the module let go because its reader fell behind.
    state.counters["dropped"] = double(board.module->droppedPackets());
    if (link.packetsDropped + link.incompletePackets + link.failedReads != 0) state.SkipWithError("packets were lost");
}

template <class Board>
bool registerChipBenchmarks(std::vector<std::uint64_t> (*pattern)())
{
    using Model = typename decltype(Board::model)::element_type;
    using Buffer = graph::nodes::BufferSinkNode<typename Model::OutputEvent>;

    // Chip to buffer node through the module, the model's worker and its source node.
    benchmark::RegisterBenchmark("BM_ChipToBufferNode", [pattern](benchmark::State& state) {
        Board board;
        Buffer buffer;
        board.model->getSourceNode().addDestination(buffer.getInputChannel());
        board.chip->play(pattern(), 0, 0, true);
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
                checksum += events.back().index();
            }
            received += got;
        }
        benchmark::DoNotOptimize(checksum);
        reportChipRun(state, board, received);
        board.chip->stopOutput();
    })->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

    // The same stream to the chip module's queue, drained without decoding: the board-link figure.
    benchmark::RegisterBenchmark("BM_ChipToModuleQueue", [pattern](benchmark::State& state) {
        Board board(false);
        // The link is stepped by the benchmark's own thread, as the link's receive
        // benchmarks do, into a queue of its own that the model's worker does not read.
        tolvane::PacketQueue queue;
        const auto keep = [&queue](tolvane::PacketBufferPtr packet) { queue.enqueue(std::move(packet)); };
        const auto moduleId = board.module->moduleId();
        board.link.getPacketDispatcher()->setDispatchEntryEv32(moduleId, keep);
        board.link.getPacketDispatcher()->setDispatchEntryRaw(moduleId, keep);
        board.chip->play(pattern(), 0, 0, true);
        std::uint64_t received = 0;
        for (auto _ : state) {
            std::uint64_t got = 0;
            while (got < eventsPerIteration) {
                board.link.singleShotReadWrite();
                while (auto packet = queue.dequeue()) got += ((*packet)->header & 0xFF) / 8 + 1;
            }
            received += got;
        }
        reportChipRun(state, board, received);
        board.chip->stopOutput();
    })->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
    return true;
}

} // namespace chipbench
