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
// Beside the rate, the process's CPU time per event over the timed loop (all its
// threads), which tells a path that costs more from one that got fewer cores.
//
// A paced run (BM_ChipToBufferNodePaced) plays the pattern at the USB 3 rate of an FX3
// board (49 M events per second) for 10 s and counts what reached the buffer node
// against what the chip sent, with every stage's drops.
//
// Board: the family's emulated board rig, built with its link started or (false) left
// to be stepped by hand, with `link`, `model`, `module` and `chip` (play, stopOutput).
// A family's bench file registers its instance with its word pattern, and a prefix for
// the names when one program runs two families side by side:
//   const bool registered = chipbench::registerChipBenchmarks<Board>(pattern);
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chip/LinkModule.hpp"
#include "chip/Model.hpp"
#include "graph/BatchPool.hpp"
#include "graph/BufferSinkNode.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/ReceivedQueue.hpp"
#include "tolvane/TolvaneReaderWriter.hpp"

namespace chipbench {

inline constexpr std::uint64_t eventsPerIteration = 32768;

inline constexpr double usb3EventsPerSecond = 49e6;
inline constexpr std::chrono::seconds pacedRun{10};

// CPU time of the whole process (every thread) so far, in nanoseconds.
inline double processCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// What was dropped, by stage: packets the link read and no module took, packets the
// module's inbox let go (its reader fell behind), events the buffer node's input refused.
template <class Board, class Buffer>
void reportChipRun(benchmark::State& state, const Board& board, const Buffer* buffer, std::uint64_t events)
{
    const auto link = board.link.statistics();
    state.SetItemsProcessed(static_cast<std::int64_t>(events));
    state.SetBytesProcessed(static_cast<std::int64_t>(link.blocksReceived * tolvane::blockBytes));
    state.counters["link packets"] = benchmark::Counter(double(link.packetsReceived), benchmark::Counter::kIsRate);
    state.counters["dropped link pkts"] = double(link.packetsDropped + link.incompletePackets);
    state.counters["dropped module pkts"] = double(board.module->droppedPackets());
    if (buffer != nullptr) state.counters["dropped buffer evs"] = double(buffer->getDroppedEvents());
    if (link.packetsDropped + link.incompletePackets + link.failedReads != 0) state.SkipWithError("packets were lost");
}

// The family of a chip model.
template <class F>
F familyOf(const chip::Model<F>*);

template <class Board>
bool registerChipBenchmarks(std::vector<std::uint64_t> (*pattern)(), const std::string& prefix = "")
{
    using Model = typename decltype(Board::model)::element_type;
    using Buffer = graph::nodes::BufferSinkNode<typename Model::OutputEvent>;

    // Chip to buffer node through the module, the model's worker and its source node.
    benchmark::RegisterBenchmark((prefix + "BM_ChipToBufferNode").c_str(), [pattern](benchmark::State& state) {
        Board board;
        Buffer buffer;
        board.model->getSourceNode().addDestination(buffer.getInputChannel());
        board.chip->play(pattern(), 0, 0, true);
        std::uint64_t received = 0;
        std::uint64_t checksum = 0;
        // Warm up: the first events pass before timing starts.
        while (buffer.getNEvents(1, std::chrono::milliseconds(10000), {}).empty()) {
        }
        const double cpuStart = processCpuNanoseconds();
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
        const double cpu = processCpuNanoseconds() - cpuStart;
        benchmark::DoNotOptimize(checksum);
        state.counters["process CPU ns/event"] = received != 0 ? cpu / double(received) : 0.0;
        reportChipRun(state, board, &buffer, received);
        board.chip->stopOutput();
    })->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

    // The chip paced at the USB 3 rate: everything it sends should arrive.
    benchmark::RegisterBenchmark((prefix + "BM_ChipToBufferNodePaced").c_str(), [pattern](benchmark::State& state) {
        for (auto _ : state) {
            Board board;
            Buffer buffer;
            board.model->getSourceNode().addDestination(buffer.getInputChannel());
            std::uint64_t received = 0;
            const auto start = std::chrono::steady_clock::now();
            board.chip->play(pattern(), usb3EventsPerSecond, 0, true);
            while (std::chrono::steady_clock::now() - start < pacedRun)
                received += buffer.getEventsBlocking(std::chrono::milliseconds(100), {}).size();
            board.chip->stopOutput();
            const auto emitted = board.chip->wordsEmitted();
            // The rest still on its way; what has not come within 2 s of the last is lost.
            while (received < emitted) {
                const auto events = buffer.getEventsBlocking(std::chrono::milliseconds(2000), {});
                if (events.empty()) break;
                received += events.size();
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.SetIterationTime(seconds);
            state.counters["emitted"] = double(emitted);
            state.counters["received"] = double(received);
            state.counters["lost"] = double(emitted - std::min(emitted, received));
            // The inbox counts its drops in packets too, and a packet carries up to 32 events: what
            // was lost beyond every stage's drops, in events, is the figure that must stay 0.
            if constexpr (requires { board.module->droppedWords(); }) {
                const std::uint64_t counted = received + buffer.getDroppedEvents() + board.module->droppedWords();
                state.counters["dropped module evs"] = double(board.module->droppedWords());
                state.counters["lost uncounted"] = double(emitted - std::min(emitted, counted));
            }
            state.counters["emitted/s"] = double(emitted) / std::chrono::duration<double>(pacedRun).count();
            reportChipRun(state, board, &buffer, received);
        }
    })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

    // The module's share of the worker on one core: bounded reads of packets waiting in
    // its inbox, decoded into recycled batches, as the model's worker takes them. The
    // packets are made and queued with the clock stopped. For a model of the chip layer.
    if constexpr (requires { familyOf(std::declval<Model*>()); })
    benchmark::RegisterBenchmark((prefix + "BM_ModuleReadInto").c_str(), [pattern](benchmark::State& state) {
        using F = decltype(familyOf(std::declval<Model*>()));
        using Event = typename F::OutputEvent;
        constexpr std::size_t perPacket = tolvane::maxPayloadBytes / 8;
        const std::vector<std::uint64_t> words = pattern();
        tolvane::PacketQueue outgoing;
        chip::LinkModule<F> module(2, outgoing);
        graph::nodes::BatchPool<Event> pool;
        std::uint64_t decoded = 0;
        std::size_t next = 0;
        for (auto _ : state) {
            state.PauseTiming();
            std::vector<tolvane::PacketBufferPtr> packets;
            for (std::size_t p = 0; p < eventsPerIteration / perPacket; ++p) {
                auto packet =
                    tolvane::Tolvane::getRawPacketBuffer(module.moduleId(), tolvane::HdrExtFmt::action, tolvane::PktFmt::raw);
                for (std::size_t w = 0; w < perPacket; ++w, next = (next + 1) % words.size())
                    packet->push_back(words[next] | (std::uint64_t{next} << 32), 8);
                packet->prepToSend();
                packets.push_back(std::move(packet));
            }
            module.inbox().enqueueAll(packets);
            state.ResumeTiming();
            auto batch = pool.take();
            while (module.readInto(*batch, eventsPerIteration)) {
            }
            decoded += batch->size();
            benchmark::DoNotOptimize(batch->data());
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(decoded));
    })->Unit(benchmark::kMicrosecond);

    // The same stream to the chip module's queue, drained without decoding: the board-link figure.
    benchmark::RegisterBenchmark((prefix + "BM_ChipToModuleQueue").c_str(), [pattern](benchmark::State& state) {
        Board board(false);
        // The link is stepped by the benchmark's own thread, as the link's receive
        // benchmarks do, into an inbox of its own, as a module's, that the model's worker
        // does not read.
        tolvane::ReceivedQueue queue;
        board.link.getPacketDispatcher()->setDispatchQueue(board.module->moduleId(), queue);
        board.chip->play(pattern(), 0, 0, true);
        std::uint64_t received = 0;
        tolvane::ReceivedDeque taken;
        for (auto _ : state) {
            std::uint64_t got = 0;
            while (got < eventsPerIteration) {
                board.link.singleShotReadWrite();
                queue.takeWaiting(taken);
                for (const auto& packet : taken) got += (packet.header() & 0xFF) / 8 + 1;
                tolvane::releaseReceived(taken.begin(), taken.end()); // as a module lets them go
                taken.clear();
            }
            received += got;
        }
        reportChipRun(state, board, static_cast<const Buffer*>(nullptr), received);
        board.chip->stopOutput();
    })->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
    return true;
}

} // namespace chipbench
