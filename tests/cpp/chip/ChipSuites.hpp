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
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, ChipModelSuite, mine::Family);
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "chip/LinkModule.hpp"
#include "chip/Model.hpp"
#include "graph/SourceNode.hpp"
#include "tolvane/PacketBuffer.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/Tolvane.hpp"

namespace chiptest {

template <class F>
struct Cases;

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
    for (const auto byte : bytes) packet->push_back(byte, 1);
    packet->prepToSend();
    return packet;
}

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
    typename chip::RepliesOf<F>::type replies;
    std::vector<typename F::OutputEvent> events(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint64_t mask = F::outputWordBytes == 8 ? ~0ull : (1ull << (8 * F::outputWordBytes)) - 1;
        F::decode(words[i] & mask, events[i]);
        replies.resolve(events[i]);
    }
    return events;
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
        if (events.empty()) return;
        std::lock_guard lock(mutex_);
        if (throwsLeft_ > 0) {
            --throwsLeft_;
            ++thrown_;
            changed_.notify_all();
            throw std::runtime_error("device write failed");
        }
        writes_.push_back(events);
        changed_.notify_all();
    }

    void throwNext(int n)
    {
        std::lock_guard lock(mutex_);
        throwsLeft_ = n;
    }
    // Waits (bounded, against hangs) until n batches were written and m writes threw.
    bool awaitWrites(std::size_t n, int thrown = 0)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return writes_.size() >= n && thrown_ >= thrown; });
    }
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
    tolvane::PacketQueue outgoing;
    chip::LinkModule<F> module{moduleId, outgoing};
};

TYPED_TEST_SUITE_P(ChipLinkModuleSuite);

TYPED_TEST_P(ChipLinkModuleSuite, TheRouteGoesFirstThenWordsPackedAsManyAsAPacketHolds)
{
    using F = TypeParam;
    auto packets = drain(this->outgoing);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0]->format(), tolvane::PktFmt::route);
    EXPECT_EQ(packets[0]->moduleId(), this->moduleId);
    ASSERT_EQ(packets[0]->count, 2 * F::routeValues.size());

    // Enough events for more than two packets of words.
    std::vector<typename F::InputEvent> events;
    while (F::encode(events).size() <= 2 * chip::LinkModule<F>::wordsPerPacket) {
        const auto more = Cases<F>::batch();
        events.insert(events.end(), more.begin(), more.end());
    }
    const auto words = F::encode(events);
    this->module.write(events);
    packets = drain(this->outgoing);
    const std::size_t perPacket = chip::LinkModule<F>::wordsPerPacket;
    ASSERT_EQ(packets.size(), (words.size() + perPacket - 1) / perPacket);
    std::vector<std::uint8_t> sent;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const auto& p = *packets[i];
        EXPECT_EQ(p.format(), tolvane::PktFmt::extended);
        EXPECT_EQ(static_cast<std::uint8_t>(p.extension()), F::inputExtension);
        EXPECT_EQ(p.count, F::inputWordBytes * (i + 1 < packets.size() ? perPacket : words.size() - i * perPacket));
        sent.insert(sent.end(), p.payload.begin(), p.payload.begin() + p.count);
    }
    EXPECT_EQ(sent, wordBytes<F>(words, F::inputWordBytes));
}

TYPED_TEST_P(ChipLinkModuleSuite, ABatchTheEncoderRefusesSendsNothing)
{
    using F = TypeParam;
    drain(this->outgoing);
    EXPECT_THROW(this->module.write(Cases<F>::refusedBatch()), std::invalid_argument);
    EXPECT_TRUE(this->outgoing.empty());
}

TYPED_TEST_P(ChipLinkModuleSuite, ReadDecodesWholeWordsAndCountsATrailingPieceTooShortForOne)
{
    using F = TypeParam;
    const auto words = Cases<F>::outputWords();
    auto bytes = wordBytes<F>(words, F::outputWordBytes);
    if (F::outputWordMinBytes > 1) bytes.insert(bytes.end(), F::outputWordMinBytes - 1, 0xA5);
    ASSERT_LE(bytes.size(), tolvane::maxPayloadBytes);
    this->module.receive(rawPacket(this->moduleId, bytes));
    // Another format is let go unread.
    auto other = tolvane::Tolvane::getRawPacketBuffer(this->moduleId, tolvane::HdrExtFmt::action, tolvane::PktFmt::extended);
    other->push_back(0x12345678, 4);
    other->prepToSend();
    this->module.receive(std::move(other));
    EXPECT_EQ(this->module.read(), decoded<F>(words));
    EXPECT_EQ(this->module.shortWords(), F::outputWordMinBytes > 1 ? 1u : 0u);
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
    for (std::size_t i = 0; i < bound + 5; ++i)
        this->module.receive(rawPacket(this->moduleId, wordBytes<F>({word}, F::outputWordBytes)));
    EXPECT_EQ(this->module.droppedPackets(), 5u);
    EXPECT_EQ(before() - inUse, bound) << "the packets let go are back in the pool";
    EXPECT_EQ(this->module.read().size(), bound);
    this->module.receive(rawPacket(this->moduleId, wordBytes<F>({word}, F::outputWordBytes)));
    EXPECT_EQ(this->module.read().size(), 1u) << "read, the inbox takes packets again";
    EXPECT_EQ(this->module.droppedPackets(), 5u);
}

REGISTER_TYPED_TEST_SUITE_P(ChipLinkModuleSuite, TheRouteGoesFirstThenWordsPackedAsManyAsAPacketHolds,
                            ABatchTheEncoderRefusesSendsNothing,
                            ReadDecodesWholeWordsAndCountsATrailingPieceTooShortForOne,
                            TheInboxStopsAtItsBoundAndCountsWhatItLetsGo);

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
    ASSERT_TRUE(this->device.awaitWrites(0, 1));
    producer.write(batch);
    ASSERT_TRUE(this->device.awaitWrites(1, 1));
    EXPECT_EQ(this->device.writes(), (std::vector<std::vector<typename F::InputEvent>>{batch}));
    EXPECT_GE(this->model.failedTurns(), 1u);
}

REGISTER_TYPED_TEST_SUITE_P(ChipModelSuite, AnInvalidConfigurationRaisesItsWholeReportAndWritesNothing,
                            AValidConfigurationIsOneWriteOfItsTranslation,
                            TheWorkerSurvivesAThrowingTurnAndWritesTheNextBatch);

} // namespace chiptest
