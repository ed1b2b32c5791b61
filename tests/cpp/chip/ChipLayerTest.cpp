// The generic chip layer on a small family of its own: words its decoder refuses,
// replies that fail to resolve, and what the model's worker makes of a read that throws.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

#include "chip/LinkModule.hpp"
#include "chip/Worker.hpp"
#include "graph/SinkNode.hpp"
#include "graph/SourceNode.hpp"
#include "iris/FilterInterface.hpp"
#include "tolvane/PacketBuffer.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/Tolvane.hpp"

namespace {

// Words the decoder refuses, and words whose events the reply policy cannot resolve.
constexpr std::uint64_t refusedWord = 0xBAD;
constexpr std::uint64_t unresolvableWord = 0xDEAD;

struct Word {
    std::uint64_t value = 0;
    bool operator==(const Word&) const = default;
};

struct ToyFamily {
    using InputEvent = std::uint32_t;
    using OutputEvent = std::variant<Word>;
    static constexpr const char* loggerName = "chiptest::ToyFamily";
    static constexpr std::size_t inputWordBytes = 4;
    static constexpr std::uint8_t inputExtension = 1;
    static constexpr std::size_t outputWordBytes = 8;
    static constexpr std::size_t outputWordMinBytes = 4;
    static constexpr std::array<std::uint16_t, 1> routeValues{1};

    static std::vector<std::uint64_t> encode(const std::vector<InputEvent>& events)
    {
        return {events.begin(), events.end()};
    }
    static void decode(std::uint64_t word, OutputEvent& out)
    {
        if (word == refusedWord) throw std::invalid_argument("not a word of this chip");
        out = Word{word};
    }

    struct Replies {
        void note(const std::vector<InputEvent>&) {}
        void resolve(OutputEvent& out)
        {
            if (std::get<Word>(out).value == unresolvableWord) throw std::runtime_error("no request for this reply");
        }
        void clear() {}
    };
    using Protocol = chip::WordProtocol<ToyFamily, Replies>;
};

// The same chip whose decoder refuses no word: a packet's words decode in one run.
struct RunFamily : ToyFamily {
    static void decode(std::uint64_t word, OutputEvent& out) noexcept { out = Word{word}; }
    using Protocol = chip::WordProtocol<RunFamily, Replies>;
};

using Module = chip::LinkModule<ToyFamily>;
using Events = std::vector<ToyFamily::OutputEvent>;
constexpr std::uint8_t moduleId = 2;

tolvane::PacketBufferPtr packetOf(const std::vector<std::uint64_t>& words, std::size_t trailingBytes = 0,
                                  std::uint64_t trailing = 0)
{
    auto packet = tolvane::Tolvane::getRawPacketBuffer(moduleId, tolvane::HdrExtFmt::action, tolvane::PktFmt::raw);
    for (const auto word : words) packet->push_back(word, 8);
    if (trailingBytes != 0) packet->push_back(trailing, trailingBytes);
    packet->prepToSend();
    return packet;
}

Events eventsOf(const std::vector<std::uint64_t>& words)
{
    Events events;
    for (const auto word : words) events.push_back(Word{word});
    return events;
}

std::uint32_t buffersInUse()
{
    std::uint32_t circulating = 0, pooled = 0;
    tolvane::Tolvane::getBufferPoolStats(circulating, pooled);
    return circulating - pooled;
}

// A word the decoder refuses is skipped and counted wherever it stands; the words around
// it decode in order, and a trailing piece decodes or is dropped by its length.
TEST(ChipLinkModule, RefusedWordsAreSkippedAndCountedAndTrailingPiecesGoByTheirLength)
{
    struct Case {
        const char* name;
        std::vector<std::uint64_t> words;
        std::size_t trailingBytes;
        std::vector<std::uint64_t> expected;
        std::uint64_t refused;
        std::uint64_t shortPieces;
    };
    const std::vector<Case> cases = {
        {"refused in the middle", {1, refusedWord, 2}, 0, {1, 2}, 1, 0},
        {"refused first and last", {refusedWord, 3, refusedWord}, 0, {3}, 2, 0},
        {"only refused", {refusedWord, refusedWord}, 0, {}, 2, 0},
        // Five trailing bytes are a word whose missing bytes read 0.
        {"a trailing half word", {4}, 5, {4, 0x0504030201}, 0, 0},
        {"a trailing piece too short", {5, refusedWord}, 3, {5}, 1, 1},
        {"a refused trailing word", {6}, 4, {6}, 1, 0},
    };
    for (const auto& c : cases) {
        tolvane::PacketQueue outgoing;
        Module module(moduleId, outgoing);
        const auto trailing = c.name == std::string("a refused trailing word") ? refusedWord : 0x0504030201;
        module.receive(packetOf(c.words, c.trailingBytes, trailing));
        module.receive(packetOf({7, refusedWord, 8}));
        Events got;
        EXPECT_FALSE(module.readInto(got, 1000)) << c.name;
        auto expected = c.expected;
        expected.insert(expected.end(), {7, 8});
        EXPECT_EQ(got, eventsOf(expected)) << c.name;
        EXPECT_EQ(module.refusedWords(), c.refused + 1) << c.name;
        EXPECT_EQ(module.shortWords(), c.shortPieces) << c.name;
    }
}

// A packet the full inbox lets go counts the words a read would have made of it: its
// whole words, a trailing piece as the one word (decoded or short) it reads as; a packet of
// a kind not decoded counts its payload in the chip's output words, let go by a read too.
TEST(ChipLinkModule, WhatTheInboxAndAReadLetGoIsCountedInTheWordsTheyCarried)
{
    const auto otherKind = [](std::size_t bytes) {
        auto packet = tolvane::Tolvane::getRawPacketBuffer(moduleId, tolvane::HdrExtFmt::action,
                                                           tolvane::PktFmt::extended);
        for (std::size_t b = 0; b < bytes; ++b) packet->push_back(b, 1);
        packet->prepToSend();
        return packet;
    };
    struct Case {
        std::vector<std::uint64_t> words;
        std::size_t trailingBytes;
    };
    // Whole words, a trailing piece that decodes (4 bytes or more) and one too short.
    const std::vector<Case> cases = {{{1}, 0}, {std::vector<std::uint64_t>(32, 2), 0}, {{3, 4}, 5}, {{5}, 3}, {{}, 2}};
    tolvane::PacketQueue outgoing;
    Module reader(moduleId, outgoing), flooded(moduleId, outgoing);
    for (const auto& c : cases) reader.receive(packetOf(c.words, c.trailingBytes));
    const std::uint64_t read = reader.read().size() + reader.shortWords();
    EXPECT_EQ(read, 1u + 32 + 3 + 2 + 1);

    for (std::size_t i = 0; i < Module::maxQueuedPackets; ++i) flooded.receive(packetOf({0}));
    for (const auto& c : cases) flooded.receive(packetOf(c.words, c.trailingBytes));
    flooded.receive(otherKind(9));
    EXPECT_EQ(flooded.droppedPackets(), cases.size() + 1);
    EXPECT_EQ(flooded.droppedWords(), read + 2) << "9 bytes of another kind are two 8-byte words";
    EXPECT_EQ(flooded.shortWords(), 0u) << "a dropped packet's piece is its dropped word, not a short word";

    reader.receive(otherKind(9));
    reader.receive(otherKind(16));
    EXPECT_TRUE(reader.read().empty());
    EXPECT_EQ(reader.unreadPackets(), 2u);
    EXPECT_EQ(reader.unreadWords(), 2u + 2u);
}

// Bounded reads count what a packet gives after its refusals: the events already in the
// batch and the bound decide where a read stops, never a packet's word count alone.
TEST(ChipLinkModule, BoundedReadsAppendToWhatTheBatchHoldsAndStopAtWholePackets)
{
    tolvane::PacketQueue outgoing;
    Module module(moduleId, outgoing);
    const auto inUse = buffersInUse();
    for (std::uint64_t p = 0; p < 4; ++p) module.receive(packetOf({10 * p + 1, 10 * p + 2, refusedWord, 10 * p + 3}));
    Events got = eventsOf({99});
    // Room for 1 + 7: two packets of three events fit, the third would not.
    EXPECT_TRUE(module.readInto(got, 8));
    EXPECT_EQ(got, eventsOf({99, 1, 2, 3, 11, 12, 13}));
    EXPECT_EQ(buffersInUse() - inUse, 2u) << "the two packets read are back in the pool";
    // A batch already past its bound still takes one packet.
    EXPECT_TRUE(module.readInto(got, 1));
    EXPECT_EQ(got.size(), 10u);
    EXPECT_FALSE(module.readInto(got, 1000));
    EXPECT_EQ(got, eventsOf({99, 1, 2, 3, 11, 12, 13, 21, 22, 23, 31, 32, 33}));
    EXPECT_EQ(module.refusedWords(), 4u);
    EXPECT_EQ(buffersInUse(), inUse);
}

// A read that has decoded the packets it took earlier goes on with those that came
// meanwhile while its batch has room, and answers that more wait while the inbox holds
// any: the inbox wakes its reader only when a packet finds it empty, so a reader told
// "nothing more" then would sleep with packets waiting.
TEST(ChipLinkModule, AReadGoesOnWithPacketsThatCameMeanwhileAndSaysWhenMoreWait)
{
    tolvane::PacketQueue outgoing;
    Module module(moduleId, outgoing);
    const auto inUse = buffersInUse();
    int wakes = 0;
    ASSERT_TRUE(module.wakeOnOutput([&] { ++wakes; }));
    module.receive(packetOf({1, 2}));
    module.receive(packetOf({3, 4}));
    module.receive(packetOf({5, 6}));
    Events got;
    EXPECT_TRUE(module.readInto(got, 2));
    module.receive(packetOf({7, 8}));
    EXPECT_EQ(wakes, 2);
    // Full with the packets taken earlier; the newer one waits in the inbox.
    EXPECT_TRUE(module.readInto(got, 6)) << "a packet waits in the inbox";
    module.receive(packetOf({9, 10}));
    EXPECT_EQ(wakes, 2) << "the inbox was not empty: no wake";
    EXPECT_FALSE(module.readInto(got, 1000));
    // One read goes on from the packet left over to those that came after it.
    module.receive(packetOf({11}));
    module.receive(packetOf({12}));
    EXPECT_TRUE(module.readInto(got, 11));
    module.receive(packetOf({13}));
    EXPECT_EQ(wakes, 4);
    EXPECT_FALSE(module.readInto(got, 1000));
    EXPECT_EQ(got, eventsOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(buffersInUse(), inUse);
    module.wakeOnOutput({});
}

// An event whose reply cannot be resolved fails the read; the events before it stay in
// the batch, its packet goes back to the pool with those read before it (read again it
// would fail again), and the next read goes on after it.
template <class F>
void aReadThatThrowsKeepsWhatItDecodedAndLetsItsPacketGo()
{
    tolvane::PacketQueue outgoing;
    chip::LinkModule<F> module(moduleId, outgoing);
    const auto inUse = buffersInUse();
    module.receive(packetOf({1, 2}));
    module.receive(packetOf({3, unresolvableWord, 4}));
    module.receive(packetOf({5}));
    Events got;
    EXPECT_THROW(module.readInto(got, 1000), std::runtime_error);
    EXPECT_EQ(got, eventsOf({1, 2, 3}));
    EXPECT_EQ(buffersInUse() - inUse, 1u);
    Events rest;
    EXPECT_FALSE(module.readInto(rest, 1000));
    EXPECT_EQ(rest, eventsOf({5}));
    EXPECT_EQ(buffersInUse(), inUse);
}

TEST(ChipLinkModule, AReadThatThrowsKeepsWhatItDecodedAndLetsItsPacketGo)
{
    tolvane::PacketBuffer raw{};
    raw.header = std::uint32_t{moduleId} << 8;
    ASSERT_EQ(ToyFamily::Protocol::unitOf(raw).decodeRun, nullptr) << "word by word";
    aReadThatThrowsKeepsWhatItDecodedAndLetsItsPacketGo<ToyFamily>();
    ASSERT_NE(RunFamily::Protocol::unitOf(raw).decodeRun, nullptr) << "in one run";
    aReadThatThrowsKeepsWhatItDecodedAndLetsItsPacketGo<RunFamily>();
}

// The worker sends on what a failing read decoded before it threw, counts the turn as
// failed, and goes on with the next packets, all in order.
TEST(ChipWorker, AFailingReadStillSendsWhatItDecodedInOrder)
{
    using Batch = std::shared_ptr<Events>;
    struct Collector : iris::SinkInterface<Batch> {
        std::optional<Batch> next() { return this->inputChannel->receiveOrTimeout(std::chrono::seconds(30)); }
    };
    tolvane::PacketQueue outgoing;
    Module module(moduleId, outgoing);
    graph::nodes::BasicSinkNode<ToyFamily::InputEvent> sink;
    graph::nodes::BasicSourceNode<ToyFamily::OutputEvent> source;
    Collector collector;
    ASSERT_TRUE(source.addDestination(collector.getInputChannel()));
    // Queued before the worker starts, so its first read finds them all.
    module.receive(packetOf({1, 2}));
    module.receive(packetOf({3, unresolvableWord, 4}));
    module.receive(packetOf({5, 6}));
    chip::Worker<ToyFamily> worker(module, sink, source);
    worker.start();
    Events got;
    while (got.size() < 5) {
        const auto batch = collector.next();
        ASSERT_TRUE(batch) << "the worker sent nothing more";
        got.insert(got.end(), (*batch)->begin(), (*batch)->end());
    }
    worker.stop();
    EXPECT_EQ(got, eventsOf({1, 2, 3, 5, 6}));
    EXPECT_EQ(worker.failures(), 1u);
}

} // namespace
