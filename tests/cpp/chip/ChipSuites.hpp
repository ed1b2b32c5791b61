/*
 * Checks a chip family's link module and model against shared expectations, using samples from a
 * specialisation of Cases. The link-module tests play both ends of the wire: they drain the
 * outgoing queue to see what write() sent, and hand raw packets to receive() before reading events
 * back. Expected values come from the family's own encode, decode and translate, so the tests
 * cover packing, order, bounds and counts, not the meaning of a word's bits. The model tests put a
 * recording double, or a real link module behind a gate, under the model.
 */
#pragma once
// What every chip family's link module and model must do, written once as typed suites.
// A family instantiates them with one line each, after giving its test cases:
//
//   template <> struct chiptest::Cases<mine::Family> {
//       static std::vector<InputEvent> batch();        // a valid batch
//       static std::vector<InputEvent> refusedBatch(); // valid events with one the encoder refuses
//       static std::vector<std::uint64_t> outputWords(); // words the chip sends, no replies among them
//       static Configuration validConfiguration();
//       static Configuration invalidConfiguration();
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, ChipLinkModuleSuite, mine::Family);
// A family with a packet protocol of its own (not chip::WordProtocol) has its output
// words in raw packets; how its input packs is its own tests' business.
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, ChipModelSuite, mine::Family);
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "chip/LinkModule.hpp"
#include "chip/Model.hpp"
#include "graph/SourceNode.hpp"
#include "iris/FilterInterface.hpp"
#include "tolvane/PacketBuffer.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/Tolvane.hpp"

namespace chiptest {

// Declared without a definition, so a family that instantiates a suite without specialising this
// fails to compile instead of running with no cases.
template <class F>
struct Cases;

// A family on the ready-made single-word protocol.
template <class F>
concept SingleWordFamily = requires {
    F::inputExtension;
    F::inputWordBytes;
};

// Empties the queue and hands its packets to the caller. Tests also call it just to discard the
// route packet that constructing the module queues, so that what they look at next comes from
// their own write.
inline std::vector<tolvane::PacketBufferPtr> drain(tolvane::PacketQueue& queue)
{
    std::vector<tolvane::PacketBufferPtr> packets;
    for (auto& packet : queue.takeWaiting()) packets.push_back(std::move(packet));
    return packets;
}

// A raw packet of the module carrying these bytes.
inline tolvane::PacketBufferPtr rawPacket(std::uint8_t moduleId, const std::vector<std::uint8_t>& bytes)
{
    auto packet = tolvane::Tolvane::getRawPacketBuffer(moduleId, tolvane::HdrExtFmt::action, tolvane::PktFmt::raw);
    // Pushing one byte at a time allows any payload length, including a tail shorter than a word,
    // which the trailing-piece test needs.
    for (const auto byte : bytes) packet->push_back(byte, 1);
    packet->prepToSend();
    return packet;
}

// How the family's raw packets decode.
template <class F>
chip::PacketUnit<typename F::OutputEvent> rawUnit()
{
    // The unit is looked up from a header alone, with no payload filled in. It gives the bytes per
    // word, the shortest piece that still decodes and the decode function. Module 2 is the
    // fixture's moduleId as well.
    tolvane::PacketBuffer raw{};
    raw.header = 2u << 8; // a raw packet of module 2
    return F::Protocol::unitOf(raw);
}
template <class F>
std::size_t outputBytes()
{
    return rawUnit<F>().bytes;
}

// Lays words out lowest byte first and drops whatever lies above the width: 0x12345678 at width 4
// becomes 78 56 34 12.
template <class F>
std::vector<std::uint8_t> wordBytes(const std::vector<std::uint64_t>& words, std::size_t width)
{
    std::vector<std::uint8_t> bytes;
    for (const auto word : words)
        for (std::size_t b = 0; b < width; ++b) bytes.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
    return bytes;
}

// What the module should read from these words: each decoded, replies resolved by a
// fresh policy (nothing pending).
template <class F>
std::vector<typename F::OutputEvent> decoded(const std::vector<std::uint64_t>& words)
{
    // One policy object serves all the words and sees them in order, so a whole sequence must be
    // decoded in one call to match what a module read across several packets.
    typename F::Protocol::Replies replies;
    const auto unit = rawUnit<F>();
    std::vector<typename F::OutputEvent> events(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Clears the bits that wordBytes would not have put in the packet, so both sides decode
        // the same value: 4 bytes give the mask 0xFFFFFFFF. Eight bytes need their own case
        // because shifting a 64-bit value by 64 is undefined.
        const std::uint64_t mask = unit.bytes == 8 ? ~0ull : (1ull << (8 * unit.bytes)) - 1;
        unit.decode(words[i] & mask, events[i]);
        replies.resolve(events[i]);
    }
    return events;
}

// A full packet's worth of the family's output words, cycling through `words` from `from`.
template <class F>
std::vector<std::uint64_t> packetOfWords(const std::vector<std::uint64_t>& words, std::size_t from)
{
    std::vector<std::uint64_t> out;
    // The division rounds down to whole words. With three words and from = 1 the packet runs 1, 2,
    // 0, 1 and so on, so packets with different starts differ and a swap of two shows up. The list
    // must not be empty, or the modulo divides by zero.
    for (std::size_t i = 0; i < tolvane::maxPayloadBytes / outputBytes<F>(); ++i)
        out.push_back(words[(from + i) % words.size()]);
    return out;
}

// Buffers in use (taken from the pool and not given back).
inline std::uint32_t buffersInUse()
{
    // The figure covers the whole pool, not one module, so tests take a reading first and compare
    // the difference.
    std::uint32_t circulating = 0, pooled = 0;
    tolvane::Tolvane::getBufferPoolStats(circulating, pooled);
    return circulating - pooled;
}

// A device double: records every write, hands out queued reads, throws when told.
template <class F>
class RecordingDevice : public chip::Device<F> {
public:
    using InputEvent = typename F::InputEvent;
    using OutputEvent = typename F::OutputEvent;

    std::vector<OutputEvent> read() override
    {
        std::lock_guard lock(mutex_);
        if (outputs_.empty()) return {};
        auto out = std::move(outputs_.front());
        outputs_.pop_front();
        return out;
    }
    void write(const std::vector<InputEvent>& events) override
    {
        // An empty batch is neither recorded nor counted and does not use up a pending throw, so
        // throwNext(1) is spent on a write that carries events.
        if (events.empty()) return;
        std::lock_guard lock(mutex_);
        // A failing write leaves no trace in writes_. The count and the notification must come
        // before the throw, as nothing after it runs, and awaitWrites would otherwise wait out its
        // time limit.
        if (throwsLeft_ > 0) {
            --throwsLeft_;
            ++thrown_;
            changed_.notify_all();
            throw std::runtime_error("device write failed");
        }
        writes_.push_back(events);
        changed_.notify_all();
    }

    // Sets the number of failures still to come and replaces what was left; it does not add to it.
    void throwNext(int n)
    {
        std::lock_guard lock(mutex_);
        throwsLeft_ = n;
    }
    // Waits (bounded, against hangs) until n batches were written and m writes threw.
    bool awaitWrites(std::size_t n, int thrown = 0)
    {
        // The condition is tested before the first wait too, so writes finished before this call
        // count. Both numbers are minimums: awaitWrites(0, 1) waits for one throw only. The result
        // is false when the 30 seconds run out.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return writes_.size() >= n && thrown_ >= thrown; });
    }
    // Returns a copy made under the lock, so a test can compare it while the model may still be
    // writing.
    std::vector<std::vector<InputEvent>> writes()
    {
        std::lock_guard lock(mutex_);
        return writes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<InputEvent>> writes_;
    std::deque<std::vector<OutputEvent>> outputs_;
    int throwsLeft_ = 0;
    int thrown_ = 0;
};

// ---- The link module ----

template <class F>
class ChipLinkModuleSuite : public testing::Test {
protected:
    static constexpr std::uint8_t moduleId = 2;
    // Must stay above the module, which is constructed with it: members are built in order of
    // declaration and destroyed in reverse, so the queue is there for the module's whole life.
    tolvane::PacketQueue outgoing;
    chip::LinkModule<F> module{moduleId, outgoing};
};

TYPED_TEST_SUITE_P(ChipLinkModuleSuite);

TYPED_TEST_P(ChipLinkModuleSuite, TheRouteGoesFirstThenWordsPackedAsManyAsAPacketHolds)
{
    using F = TypeParam;
    // Constructing the fixture's module is enough to queue the route; nothing has been written
    // yet.
    auto packets = drain(this->outgoing);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0]->format(), tolvane::PktFmt::route);
    EXPECT_EQ(packets[0]->moduleId(), this->moduleId);
    // The count is in bytes, two for each route value.
    ASSERT_EQ(packets[0]->count, 2 * F::routeValues.size());

    // The other branch uses wordsPerPacket and the input word constants, which a family with its
    // own protocol need not have. It has to stay inside the else: after a plain return it would
    // still be compiled for such a family. Here only the module and the packet formats are
    // checked.
    if constexpr (!SingleWordFamily<F>) {
        this->module.write(Cases<F>::batch());
        packets = drain(this->outgoing);
        ASSERT_FALSE(packets.empty());
        for (const auto& p : packets) {
            EXPECT_EQ(p->moduleId(), this->moduleId);
            EXPECT_TRUE(p->format() == tolvane::PktFmt::raw || p->format() == tolvane::PktFmt::extended);
        }
        return;
    } else {
    // Enough events for more than two packets of words.
    std::vector<typename F::InputEvent> events;
    // Each batch must encode to at least one word or this never ends. With 5 words a batch and 10
    // a packet it stops at 25 words: two full packets and a part.
    while (F::encode(events).size() <= 2 * F::Protocol::wordsPerPacket) {
        const auto more = Cases<F>::batch();
        events.insert(events.end(), more.begin(), more.end());
    }
    const auto words = F::encode(events);
    this->module.write(events);
    packets = drain(this->outgoing);
    const std::size_t perPacket = F::Protocol::wordsPerPacket;
    // Rounds up: 25 words at 10 a packet give (25 + 9) / 10 = 3 packets.
    ASSERT_EQ(packets.size(), (words.size() + perPacket - 1) / perPacket);
    std::vector<std::uint8_t> sent;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const auto& p = *packets[i];
        EXPECT_EQ(p.format(), tolvane::PktFmt::extended);
        EXPECT_EQ(static_cast<std::uint8_t>(p.extension()), F::inputExtension);
        // Each packet but the last must be full, and the last holds the remainder: 25 - 2 * 10 = 5
        // words in the same example.
        EXPECT_EQ(p.count, F::inputWordBytes * (i + 1 < packets.size() ? perPacket : words.size() - i * perPacket));
        sent.insert(sent.end(), p.payload.begin(), p.payload.begin() + p.count);
    }
    // Comparing the joined payloads checks the order of the words across packet borders as well as
    // their bytes.
    EXPECT_EQ(sent, wordBytes<F>(words, F::inputWordBytes));
    }
}

TYPED_TEST_P(ChipLinkModuleSuite, ABatchTheEncoderRefusesSendsNothing)
{
    using F = TypeParam;
    // Removes the route packet, so that an empty queue below can only mean the refused batch sent
    // nothing, not even the valid events in it.
    drain(this->outgoing);
    EXPECT_THROW(this->module.write(Cases<F>::refusedBatch()), std::invalid_argument);
    EXPECT_TRUE(this->outgoing.empty());
}

TYPED_TEST_P(ChipLinkModuleSuite, ReadDecodesWholeWordsAndCountsATrailingPieceTooShortForOne)
{
    using F = TypeParam;
    const auto words = Cases<F>::outputWords();
    const auto unit = rawUnit<F>();
    auto bytes = wordBytes<F>(words, unit.bytes);
    // Adds a tail one byte below the shortest piece that decodes. Where a single byte already
    // decodes no such tail exists, and the count expected below is 0.
    if (unit.minBytes > 1) bytes.insert(bytes.end(), unit.minBytes - 1, 0xA5);
    // The words and the tail must share one packet, since the test makes a single raw receive.
    ASSERT_LE(bytes.size(), tolvane::maxPayloadBytes);
    this->module.receive(rawPacket(this->moduleId, bytes));
    // Another format is let go unread.
    auto other = tolvane::Tolvane::getRawPacketBuffer(this->moduleId, tolvane::HdrExtFmt::action, tolvane::PktFmt::extended);
    other->push_back(0x12345678, 4);
    other->prepToSend();
    this->module.receive(std::move(other));
    EXPECT_EQ(this->module.read(), decoded<F>(words));
    EXPECT_EQ(this->module.shortWords(), unit.minBytes > 1 ? 1u : 0u);
    EXPECT_EQ(this->module.unreadPackets(), 1u);
    // The 4 payload bytes are counted in output words, rounded up: one word at 4 or 8 bytes each,
    // two at 2 bytes each.
    EXPECT_EQ(this->module.unreadWords(), (4 + outputBytes<F>() - 1) / outputBytes<F>()) << "in the chip's words";
    EXPECT_TRUE(this->module.read().empty()) << "a second read brings only what arrived since";
}

TYPED_TEST_P(ChipLinkModuleSuite, TheInboxStopsAtItsBoundAndCountsWhatItLetsGo)
{
    using F = TypeParam;
    const auto word = Cases<F>::outputWords().at(0);
    const auto bound = chip::LinkModule<F>::maxQueuedPackets;
    const auto before = [] {
        std::uint32_t circulating = 0, pooled = 0;
        tolvane::Tolvane::getBufferPoolStats(circulating, pooled);
        return circulating - pooled;
    };
    const auto inUse = before();
    // Fills the inbox exactly to its bound with one-word packets, so the number of events read
    // later equals the number of packets kept.
    for (std::size_t i = 0; i < bound; ++i)
        this->module.receive(rawPacket(this->moduleId, wordBytes<F>({word}, outputBytes<F>())));
    std::uint64_t carried = 0;
    // The sizes differ so that words and packets cannot be confused: 5 packets are dropped,
    // carrying 3 + 1 + 5 + 2 + 4 = 15 words.
    for (const std::size_t n : {3u, 1u, 5u, 2u, 4u}) {
        const std::vector<std::uint64_t> words(n, word);
        this->module.receive(rawPacket(this->moduleId, wordBytes<F>(words, outputBytes<F>())));
        carried += n;
    }
    EXPECT_EQ(this->module.droppedPackets(), 5u);
    EXPECT_EQ(this->module.droppedWords(), carried) << "each packet let go counts the words it carried";
    EXPECT_EQ(before() - inUse, bound) << "the packets let go are back in the pool";
    EXPECT_EQ(this->module.read().size(), bound);
    this->module.receive(rawPacket(this->moduleId, wordBytes<F>({word}, outputBytes<F>())));
    EXPECT_EQ(this->module.read().size(), 1u) << "read, the inbox takes packets again";
    // Reading makes room again but does not reset the count of drops.
    EXPECT_EQ(this->module.droppedPackets(), 5u);
}

TYPED_TEST_P(ChipLinkModuleSuite, BoundedReadsStopAtAWholePacketAndKeepTheRestInOrder)
{
    using F = TypeParam;
    const auto words = Cases<F>::outputWords();
    const std::size_t perPacket = tolvane::maxPayloadBytes / outputBytes<F>();
    const auto inUse = buffersInUse();
    std::vector<std::uint64_t> sent;
    // Each packet starts at another word of the cycle, which makes packets returned in the wrong
    // order visible when the list holds several words.
    for (std::size_t p = 0; p < 5; ++p) {
        const auto packet = packetOfWords<F>(words, p);
        sent.insert(sent.end(), packet.begin(), packet.end());
        this->module.receive(rawPacket(this->moduleId, wordBytes<F>(packet, outputBytes<F>())));
    }
    std::vector<typename F::OutputEvent> got;
    // Room for two and a half packets: two are decoded, three wait.
    EXPECT_TRUE(this->module.readInto(got, 2 * perPacket + perPacket / 2));
    EXPECT_EQ(got.size(), 2 * perPacket);
    EXPECT_EQ(buffersInUse() - inUse, 3u) << "the decoded packets are back in the pool";
    // A limit below one packet still takes one.
    std::vector<typename F::OutputEvent> one;
    EXPECT_TRUE(this->module.readInto(one, 1));
    EXPECT_EQ(one.size(), perPacket);
    got.insert(got.end(), one.begin(), one.end());
    // A packet arriving now comes after those still waiting; a whole read takes all.
    const auto late = packetOfWords<F>(words, 7);
    sent.insert(sent.end(), late.begin(), late.end());
    this->module.receive(rawPacket(this->moduleId, wordBytes<F>(late, outputBytes<F>())));
    // Takes the two packets left of the first five and then the late one, which brings got to six
    // packets.
    const auto rest = this->module.read();
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, decoded<F>(sent));
    EXPECT_EQ(buffersInUse(), inUse);
    std::vector<typename F::OutputEvent> none;
    EXPECT_FALSE(this->module.readInto(none, 1000));
    EXPECT_TRUE(none.empty());
}

TYPED_TEST_P(ChipLinkModuleSuite, ThePacketThatFindsTheInboxEmptyWakesTheReader)
{
    using F = TypeParam;
    const auto word = wordBytes<F>({Cases<F>::outputWords().at(0)}, outputBytes<F>());
    int wakes = 0;
    ASSERT_TRUE(this->module.wakeOnOutput([&] { ++wakes; }));
    this->module.receive(rawPacket(this->moduleId, word));
    this->module.receive(rawPacket(this->moduleId, word));
    EXPECT_EQ(wakes, 1) << "the reader has not taken the first yet";
    std::vector<typename F::OutputEvent> got;
    // Only one of the two waiting packets is decoded, yet the next receive is expected to wake the
    // reader again. The reader therefore takes over the whole inbox and keeps the undecoded packet
    // on its own side; the wake depends on the inbox, not on whether all output has been read.
    this->module.readInto(got, 1);
    EXPECT_EQ(got.size(), 1u);
    this->module.receive(rawPacket(this->moduleId, word));
    EXPECT_EQ(wakes, 2) << "the inbox was taken whole, so this packet found it empty";
    // An empty function removes the callback, and calling one would throw, so receive has to check
    // for it. The read that follows empties the inbox, so a callback still in place would fire on
    // the next packet.
    this->module.wakeOnOutput({});
    this->module.read();
    this->module.receive(rawPacket(this->moduleId, word));
    EXPECT_EQ(wakes, 2) << "no waking once the reader left";
}

// gtest stops the program when this list and the tests defined above differ, so a new test must be
// added here too, and defined before this line.
REGISTER_TYPED_TEST_SUITE_P(ChipLinkModuleSuite, TheRouteGoesFirstThenWordsPackedAsManyAsAPacketHolds,
                            ABatchTheEncoderRefusesSendsNothing,
                            ReadDecodesWholeWordsAndCountsATrailingPieceTooShortForOne,
                            TheInboxStopsAtItsBoundAndCountsWhatItLetsGo,
                            BoundedReadsStopAtAWholePacketAndKeepTheRestInOrder,
                            ThePacketThatFindsTheInboxEmptyWakesTheReader);

// ---- The model ----

template <class F>
class ChipModelSuite : public testing::Test {
protected:
    RecordingDevice<F> device;
    chip::Model<F> model{device}; // borrowed: the device outlives the model
};

TYPED_TEST_SUITE_P(ChipModelSuite);

TYPED_TEST_P(ChipModelSuite, AnInvalidConfigurationRaisesItsWholeReportAndWritesNothing)
{
    using F = TypeParam;
    const auto configuration = Cases<F>::invalidConfiguration();
    std::ostringstream report;
    // The report expected from the model is the one validate writes here. If the sample passed
    // validation the test would prove nothing, so it ends at once.
    ASSERT_FALSE(F::validate(configuration, report));
    try {
        this->model.applyConfiguration(configuration);
        FAIL() << "an invalid configuration was applied";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), report.str());
    }
    EXPECT_TRUE(this->device.writes().empty());
}

TYPED_TEST_P(ChipModelSuite, AValidConfigurationIsOneWriteOfItsTranslation)
{
    using F = TypeParam;
    const auto configuration = Cases<F>::validConfiguration();
    this->model.applyConfiguration(configuration);
    // Read without waiting, so applyConfiguration must have done its write by the time it returns.
    const auto writes = this->device.writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], F::translate(configuration));
}

TYPED_TEST_P(ChipModelSuite, TheWorkerSurvivesAThrowingTurnAndWritesTheNextBatch)
{
    using F = TypeParam;
    this->device.throwNext(1);
    graph::nodes::BasicSourceNode<typename F::InputEvent> producer;
    ASSERT_TRUE(producer.addDestination(this->model.getSinkNode().getInputChannel()));
    const auto batch = Cases<F>::batch();
    producer.write(batch); // its write throws
    // Waiting for the throw keeps the second batch out of the failing turn; sent at once, both
    // might be taken up together.
    ASSERT_TRUE(this->device.awaitWrites(0, 1));
    producer.write(batch);
    ASSERT_TRUE(this->device.awaitWrites(1, 1));
    // One recorded batch also shows that the batch whose write threw is not tried again.
    EXPECT_EQ(this->device.writes(), (std::vector<std::vector<typename F::InputEvent>>{batch}));
    EXPECT_GE(this->model.failedTurns(), 1u);
}

// A link module whose bounded reads wait until the test opens the gate: output piles
// up in its inbox first, as it does behind a busy worker.
template <class F>
class GatedModule : public chip::Device<F> {
public:
    explicit GatedModule(chip::LinkModule<F>& module) : module_(module) {}
    std::vector<typename F::OutputEvent> read() override { return module_.read(); }
    void write(const std::vector<typename F::InputEvent>& events) override { module_.write(events); }
    bool readInto(std::vector<typename F::OutputEvent>& out, std::size_t maxEvents) override
    {
        // Blocks until open() is called and returns at once from then on. Only bounded reads are
        // held back; the other calls go straight through to the module.
        gate_.wait();
        return module_.readInto(out, maxEvents);
    }
    bool wakeOnOutput(std::function<void()> wake) override { return module_.wakeOnOutput(std::move(wake)); }
    // May be called once only: setting a promise a second time throws.
    void open() { opener_.set_value(); }

private:
    chip::LinkModule<F>& module_;
    std::promise<void> opener_;
    // Initialised from opener_, so it must be declared after it.
    std::shared_future<void> gate_ = opener_.get_future().share();
};

// The model on a real link module: what the chip sent comes out of the source node in
// order, in batches no larger than the model's bound, and the batches' memory comes back
// for later batches once their holders let them go.
TYPED_TEST_P(ChipModelSuite, OutputLeavesInBoundedRecycledBatchesInOrder)
{
    using F = TypeParam;
    using Batch = std::shared_ptr<std::vector<typename F::OutputEvent>>;
    // A sink that waits at most 30 seconds for a batch, so a lost one fails the test instead of
    // hanging it.
    struct Collector : iris::SinkInterface<Batch> {
        std::optional<Batch> next() { return this->inputChannel->receiveOrTimeout(std::chrono::seconds(30)); }
    };
    constexpr std::size_t limit = chip::Model<F>::maxBatchEvents;
    const std::size_t perPacket = tolvane::maxPayloadBytes / outputBytes<F>();
    // Just over two and a half bounds of events. If the bound were 1000 and a packet held 16
    // words, this gives 2500 / 16 + 1 = 157 packets, or 2512 events. Batches end at whole packets,
    // so they would hold 992, 992 and 528. The burst must also fit the inbox, or packets would be
    // dropped.
    const std::size_t packets = (2 * limit + limit / 2) / perPacket + 1;
    const auto words = Cases<F>::outputWords();
    tolvane::PacketQueue outgoing;
    chip::LinkModule<F> module(2, outgoing);
    const auto burst = [&] {
        std::vector<std::uint64_t> sent;
        for (std::size_t p = 0; p < packets; ++p) {
            const auto packet = packetOfWords<F>(words, p);
            sent.insert(sent.end(), packet.begin(), packet.end());
            module.receive(rawPacket(2, wordBytes<F>(packet, outputBytes<F>())));
        }
        return sent;
    };
    GatedModule<F> gated(module);
    // Declared after the module and the gate, so it is destroyed before the devices it borrows.
    chip::Model<F> model(gated);
    Collector collector;
    ASSERT_TRUE(model.getSourceNode().addDestination(collector.getInputChannel()));
    // Gathers batches until count events are in, or stops early on a timeout so that the
    // comparison fails. Each batch is let go at the end of its turn, which is what allows its
    // memory to be used again. The addresses kept are only compared, never read through.
    const auto collect = [&](std::size_t count, std::vector<const void*>& memory) {
        std::vector<typename F::OutputEvent> got;
        while (got.size() < count) {
            auto batch = collector.next();
            if (!batch) break;
            EXPECT_LE((*batch)->size(), limit);
            memory.push_back((*batch)->data());
            got.insert(got.end(), (*batch)->begin(), (*batch)->end());
        }
        return got;
    };
    auto sent = burst();
    gated.open(); // the worker finds the whole burst waiting
    std::vector<const void*> first;
    EXPECT_EQ(collect(sent.size(), first), decoded<F>(sent));
    EXPECT_EQ(first.size(), 3u) << "two and a half bounds' worth leaves in three batches";
    std::vector<const void*> second;
    // The gate is open now, so the worker may start while packets still arrive and the number of
    // batches is not fixed. Only the order and the reuse of memory are checked.
    sent = burst();
    EXPECT_EQ(collect(sent.size(), second), decoded<F>(sent));
    EXPECT_TRUE(std::any_of(second.begin(), second.end(),
                            [&](const void* p) { return std::find(first.begin(), first.end(), p) != first.end(); }))
        << "no batch of the second burst reused the memory of the first";
}

REGISTER_TYPED_TEST_SUITE_P(ChipModelSuite, AnInvalidConfigurationRaisesItsWholeReportAndWritesNothing,
                            AValidConfigurationIsOneWriteOfItsTranslation,
                            TheWorkerSurvivesAThrowingTurnAndWritesTheNextBatch,
                            OutputLeavesInBoundedRecycledBatchesInOrder);

} // namespace chiptest
