// The board link's receive path through the USB layer, on the calling thread, in link
// bytes and packets per second: an emulated FX3 board's FPGA frames a packet stream
// into blocks, each cycle reads 8 blocks through the USB seam, the FX3 tree device and
// its board-link endpoint, the reader/writer reassembles and dispatches the packets to
// a module queue, and a consumer drains that queue, letting each packet go back to the
// pool. The same workloads as the link's own receive benchmark on a scripted endpoint,
// so the difference is the cost of the USB layer and the emulated board.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "boards/common/FxTreeTolvaneEndpoint.hpp"
#include "emulation/EmulatedBus.hpp"
#include "emulation/Fx3Board.hpp"
#include "fxtree/FxTreeDevice.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/Tolvane.hpp"
#include "tolvane/TolvaneReaderWriter.hpp"

namespace {

namespace lw = emulation::linkword;

// Whole packets of the given payload size (0: random sizes 1-256) for modules 2 and 3,
// about 512 blocks of them, that the board sends round and round.
struct PacketStream {
    std::vector<std::uint32_t> words;
    std::vector<std::size_t> starts; // of each packet, and the end
    std::size_t next = 0;

    explicit PacketStream(int payloadBytes)
    {
        std::mt19937 rng(1);
        for (std::uint32_t i = 0; words.size() < 512 * 255; ++i) {
            const std::size_t bytes = payloadBytes > 0 ? std::size_t(payloadBytes) : 1 + rng() % 256;
            starts.push_back(words.size());
            words.push_back(lw::header(2 + i % 2, i % 3 ? lw::RawFormat : lw::ExtendedFormat, bytes, 1));
            for (std::size_t w = 0; w < (bytes + 3) / 4; ++w) words.push_back(i * 31 + static_cast<std::uint32_t>(w));
        }
        starts.push_back(words.size());
    }

    // Appends whole packets, about one read's worth, as the FPGA produces them.
    bool operator()(std::vector<std::uint32_t>& queue)
    {
        const std::size_t first = next;
        std::size_t last = first;
        while (last + 1 < starts.size() && starts[last + 1] - starts[first] < 8 * 255) ++last;
        if (last == first) ++last;
        queue.insert(queue.end(), words.begin() + std::ptrdiff_t(starts[first]),
                     words.begin() + std::ptrdiff_t(starts[last]));
        next = last + 1 < starts.size() ? last : 0;
        return true;
    }
};

void BM_EmulatedReceivePath(benchmark::State& state)
{
    auto board = std::make_shared<emulation::Fx3Board>(usb::VendorId(0x04B4), usb::ProductId(0x5BC2), "BENCH", 5);
    emulation::EmulatedBus::instance().plug(board);
    board->gpif().setSource(PacketStream(int(state.range(0))));
    {
        fxtree::FxTreeDevice fx3(std::make_unique<usb::LibUSBDevice>(board->busNumber(), board->deviceAddress()));
        boards::common::FxTreeTolvaneEndpoint endpoint(fx3);
        tolvane::Tolvane hub;
        tolvane::PacketQueue module;
        tolvane::TolvaneReaderWriter link(endpoint, hub.outgoingQueue(), hub.incomingQueue());
        auto dispatcher = link.getPacketDispatcher();
        for (std::uint8_t id : {2, 3}) {
            auto enqueue = [&module](tolvane::PacketBufferPtr p) { module.enqueue(std::move(p)); };
            dispatcher->setDispatchEntryEv32(id, enqueue);
            dispatcher->setDispatchEntryRaw(id, enqueue);
        }
        std::uint64_t checksum = 0;
        for (auto _ : state) {
            link.singleShotReadWrite();
            while (auto p = module.dequeue()) checksum += (*p)->count;
        }
        benchmark::DoNotOptimize(checksum);
        const auto stats = link.statistics();
        state.SetBytesProcessed(std::int64_t(stats.blocksReceived * tolvane::blockBytes));
        state.counters["packets"] = benchmark::Counter(double(stats.packetsReceived), benchmark::Counter::kIsRate);
        state.counters["blocks/read"] = double(stats.blocksReceived) / double(stats.reads);
        if (stats.packetsDropped + stats.incompletePackets + stats.failedReads != 0)
            state.SkipWithError("packets were lost");
    }
    emulation::EmulatedBus::instance().unplug(*board);
}
BENCHMARK(BM_EmulatedReceivePath)->ArgName("payload")->Arg(256)->Arg(64)->Arg(8)->Arg(0);

} // namespace
