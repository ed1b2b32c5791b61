// The board link's host side on the calling thread, in link bytes and packets per second.
//
// Receive: an endpoint replays 8 KiB reads of a framed packet stream (copied into the
// read buffer, as a bulk transfer would be); each cycle parses them, reassembles the
// packets into pooled buffers and dispatches them to a module queue. The module's
// consumer, which lets each packet go back to the pool, runs on another thread in a
// board; here it drains the queue after each cycle, timed (WithConsumer), or after
// every 32 cycles, untimed (ToModuleQueue). Bytes are link bytes read (8192 a cycle).
//
// Send: packets are taken from the pool, filled, finished and queued, then packed into
// one write of 16 blocks within a credit of 4096 words. Bytes are link bytes written.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "ScriptedEndpoint.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/Tolvane.hpp"
#include "tolvane/TolvaneReaderWriter.hpp"

namespace {

using linktest::Words;
using tolvane::PktFmt;

// Replays a stream of whole reads, round and round; writes go nowhere.
class ReplayEndpoint : public tolvane::TolvaneEndpoint {
public:
    explicit ReplayEndpoint(Words stream) : stream_(std::move(stream)) {}

    tolvane::TransferResult readTolvaneEndpoint(std::span<std::uint8_t> buffer, std::chrono::milliseconds) override
    {
        const std::size_t words = buffer.size() / 4;
        if (at_ + words > stream_.size()) at_ = 0;
        std::memcpy(buffer.data(), stream_.data() + at_, buffer.size());
        at_ += words;
        return {buffer.size(), tolvane::TransferStatus::completed};
    }
    tolvane::TransferResult writeTolvaneEndpoint(std::span<const std::uint8_t> bytes, std::chrono::milliseconds) override
    {
        written_ += bytes.size();
        return {bytes.size(), tolvane::TransferStatus::completed};
    }
    std::size_t written() const { return written_; }

private:
    Words stream_;
    std::size_t at_ = 0;
    std::size_t written_ = 0;
};

// A stream of packets of the given payload size (0: random sizes 1-256) for modules 2
// and 3, framed into blocks with no credit, as a whole number of 8-block reads.
Words stream(int payloadBytes)
{
    std::mt19937 rng(1);
    std::vector<Words> packets;
    std::size_t words = 0;
    for (std::uint32_t i = 0; words < 512 * 255; ++i) {
        const std::size_t bytes = payloadBytes > 0 ? std::size_t(payloadBytes) : 1 + rng() % 256;
        packets.push_back(linktest::packet(std::uint8_t(2 + i % 2), i % 3 ? PktFmt::raw : PktFmt::extended, bytes, i));
        words += packets.back().size();
    }
    auto blocks = linktest::frame(packets, 0);
    while (blocks.size() % tolvane::TolvaneReaderWriter::readBlocks != 0) blocks.push_back(linktest::block(0));
    return linktest::concat(blocks);
}

void receive(benchmark::State& state, bool timeConsumer)
{
    ReplayEndpoint endpoint(stream(int(state.range(0))));
    tolvane::Tolvane hub;
    tolvane::PacketQueue module;
    tolvane::TolvaneReaderWriter link(endpoint, hub.outgoingQueue(), hub.incomingQueue());
    auto dispatcher = link.getPacketDispatcher();
    for (std::uint8_t id : {2, 3}) dispatcher->setDispatchQueue(id, module);
    std::uint64_t checksum = 0;
    // As a chip module's reader drains its inbox: the whole queue in one swap, the spent
    // packets back to the pool together.
    tolvane::PacketDeque taken;
    auto drain = [&] {
        module.takeWaiting(taken);
        for (const auto& p : taken) checksum += p->count;
        tolvane::Tolvane::putPacketBuffers(taken.begin(), taken.end());
        taken.clear();
    };
    std::uint64_t cycles = 0;
    for (auto _ : state) {
        link.singleShotReadWrite();
        if (timeConsumer) drain();
        else if (++cycles % 32 == 0) {
            // Untimed, and seldom enough that pausing the clock costs little.
            state.PauseTiming();
            drain();
            state.ResumeTiming();
        }
    }
    drain();
    benchmark::DoNotOptimize(checksum);
    const auto stats = link.statistics();
    state.SetBytesProcessed(std::int64_t(stats.blocksReceived * tolvane::blockBytes));
    state.counters["packets"] = benchmark::Counter(double(stats.packetsReceived), benchmark::Counter::kIsRate);
    if (stats.packetsDropped + stats.incompletePackets != 0) state.SkipWithError("packets were lost");
}

void BM_Receive_ToModuleQueue(benchmark::State& state) { receive(state, false); }
void BM_Receive_WithConsumer(benchmark::State& state) { receive(state, true); }
BENCHMARK(BM_Receive_ToModuleQueue)->ArgName("payload")->Arg(256)->Arg(64)->Arg(8)->Arg(0);
BENCHMARK(BM_Receive_WithConsumer)->ArgName("payload")->Arg(256)->Arg(64)->Arg(8)->Arg(0);

void BM_SendPath(benchmark::State& state)
{
    const std::size_t payloadBytes = std::size_t(state.range(0));
    const std::size_t perWrite = tolvane::TolvaneReaderWriter::maxCreditWords / (1 + (payloadBytes + 3) / 4);
    ReplayEndpoint endpoint(Words(tolvane::blockWords * 8, 0));
    tolvane::Tolvane hub;
    tolvane::TolvaneReaderWriter link(endpoint, hub.outgoingQueue(), hub.incomingQueue());
    const linktest::Bytes credit = linktest::bytesOf(linktest::block(tolvane::TolvaneReaderWriter::maxCreditWords));
    std::vector<std::uint8_t> payload(payloadBytes, 0x5A);
    for (auto _ : state) {
        for (std::size_t i = 0; i < perWrite; ++i) {
            auto p = tolvane::Tolvane::getRawPacketBuffer(2, tolvane::HdrExtFmt::chipInputWords, PktFmt::extended);
            std::memcpy(p->payload.data(), payload.data(), payloadBytes);
            p->count = payloadBytes;
            hub.sendPacket(std::move(p));
        }
        link.processReadBlocks(credit);
        link.write();
    }
    const auto stats = link.statistics();
    state.SetBytesProcessed(std::int64_t(stats.bytesSent));
    state.counters["packets"] = benchmark::Counter(double(stats.packetsSent), benchmark::Counter::kIsRate);
    state.counters["blocks/write"] = double(stats.bytesSent) / double(stats.writes) / double(tolvane::blockBytes);
}
BENCHMARK(BM_SendPath)->ArgName("payload")->Arg(256)->Arg(64)->Arg(8);

} // namespace
