// The mirel2 chip module on the board link, at its two queues: the packets it builds
// (route, registers, actions, input-interface words), the packets it reads (output
// words, replies paired with requests), its refusals, and its matching state under
// concurrent callers.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mirel2/EventCodec.hpp"
#include "mirel2/TolvaneModule.hpp"
#include "tolvane/Tolvane.hpp"

using namespace mirel2::event;
using mirel2::TolvaneModule;

namespace {

constexpr std::uint8_t moduleId = 2;

// A packet as it leaves on the link: header bytes, then the payload padded to whole words.
std::vector<std::uint8_t> wire(const tolvane::PacketBuffer& packet)
{
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(packet.header >> (8 * i)));
    bytes.insert(bytes.end(), packet.payload.begin(), packet.payload.begin() + (packet.count + 3) / 4 * 4);
    return bytes;
}

std::vector<tolvane::PacketBufferPtr> takeAll(tolvane::PacketQueue& queue)
{
    std::vector<tolvane::PacketBufferPtr> packets;
    while (auto packet = queue.dequeue()) packets.push_back(std::move(*packet));
    return packets;
}

// The payload as u16 values, low byte first.
std::vector<std::uint16_t> halves(const tolvane::PacketBuffer& packet)
{
    std::vector<std::uint16_t> values;
    for (std::size_t i = 0; i + 1 < packet.count; i += 2)
        values.push_back(static_cast<std::uint16_t>(packet.payload[i] | packet.payload[i + 1] << 8));
    return values;
}

// The 24-bit words of input-interface packets, in order.
Words inputWords(const std::vector<tolvane::PacketBufferPtr>& packets)
{
    Words words;
    for (const auto& packet : packets) {
        for (std::size_t i = 0; i + 2 < packet->count; i += 3)
            words.push_back(packet->payload[i] | packet->payload[i + 1] << 8 | packet->payload[i + 2] << 16);
    }
    return words;
}

// A packet from the chip as the link hands it over: the stated length, the bytes that
// arrived, and whatever a reused buffer held past them.
tolvane::PacketBufferPtr chipPacket(const std::vector<std::uint8_t>& payload, std::uint32_t format = 0x0000,
                                    std::uint8_t stale = 0xEE)
{
    auto packet = tolvane::Tolvane::getEmptyPacketBuffer();
    packet->payload.fill(stale);
    std::copy(payload.begin(), payload.end(), packet->payload.begin());
    packet->count = payload.size();
    packet->header = static_cast<std::uint32_t>(payload.size() - 1) | moduleId << 8 | format;
    if (format == 0x4000) packet->header |= static_cast<std::uint32_t>(payload.size() - 1) << 16;
    return packet;
}

std::vector<std::uint8_t> wordBytes(const std::vector<std::uint64_t>& words)
{
    std::vector<std::uint8_t> bytes;
    for (const auto word : words)
        for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
    return bytes;
}

constexpr std::uint64_t replyWord(std::uint32_t value) { return 15ull << 22 | 1ull << 21 | (value & 0x1FFFFF); }
constexpr std::uint64_t spikeWord(std::uint32_t timestamp) { return std::uint64_t{timestamp} << 32 | 0x8050C4; }

// A module whose route packet has been taken off its queue.
struct Module {
    tolvane::PacketQueue outgoing;
    TolvaneModule module{moduleId, outgoing};
    Module() { outgoing.dequeue(); }
};

std::vector<InputEvent> routerRun(std::size_t n)
{
    std::vector<InputEvent> events;
    for (std::size_t i = 0; i < n; ++i)
        events.push_back(RouterEvent{2, 5, static_cast<std::uint8_t>(i / 128), static_cast<std::uint8_t>(i % 128)});
    return events;
}

} // namespace

TEST(Mirel2Module, TheRoutePacketIsQueuedAtConstructionAheadOfEverythingElse)
{
    tolvane::PacketQueue outgoing;
    TolvaneModule module(moduleId, outgoing);
    module.powerOn();
    const auto packets = takeAll(outgoing);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(wire(*packets[0]), (std::vector<std::uint8_t>{0x01, 0x82, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00}));
    EXPECT_EQ(wire(*packets[1]), (std::vector<std::uint8_t>{0x03, 0xC2, 0x00, 0x00, 0x01, 0x00, 0x1F, 0x00}));

    tolvane::PacketQueue other;
    EXPECT_THROW(TolvaneModule(64, other), std::out_of_range);
    EXPECT_TRUE(other.empty());
}

TEST(Mirel2Module, ActionsAreExtendedPacketsOfTheirCode)
{
    const std::vector<std::pair<std::function<void(TolvaneModule&)>, std::uint16_t>> cases = {
        {&TolvaneModule::resetAll, 0},       {&TolvaneModule::resetLogic, 1},
        {&TolvaneModule::disableDvs, 2},     {&TolvaneModule::enableDvs, 3},
        {&TolvaneModule::resetRegisters, 4}, {&TolvaneModule::pulseAverageClk, 16},
        {&TolvaneModule::pulseBiasClk, 32},  {&TolvaneModule::pulseInOutInterfaceClk, 48},
    };
    for (const auto& [call, code] : cases) {
        Module m;
        call(m.module);
        const auto packets = takeAll(m.outgoing);
        ASSERT_EQ(packets.size(), 1u) << "action " << code;
        // Both length fields 1, extension 0.
        EXPECT_EQ(packets[0]->header, 0x00014201u) << "action " << code;
        EXPECT_EQ(wire(*packets[0]), (std::vector<std::uint8_t>{0x01, 0x42, 0x01, 0x00, static_cast<std::uint8_t>(code),
                                                                static_cast<std::uint8_t>(code >> 8), 0x00, 0x00}))
            << "action " << code;
    }
}

TEST(Mirel2Module, RegisterWritesCarryTheirAddressValuePairs)
{
    struct Case {
        const char* what;
        std::function<void(TolvaneModule&)> call;
        std::vector<std::uint16_t> pairs;
    };
    const std::vector<Case> cases = {
        {"powerOn", [](auto& m) { m.powerOn(); }, {1, 31}},
        {"writeConfig", [](auto& m) { m.writeConfig(65535, 0); }, {65535, 0}},
        {"average clock 1 MHz", [](auto& m) { m.setAverageClkRate(1000000); }, {16, 0, 17, 24}},
        {"average clock 3 Hz", [](auto& m) { m.setAverageClkRate(3); }, {16, 127, 17, 10261}},
        {"average clock 1 Hz", [](auto& m) { m.setAverageClkRate(1); }, {16, 381, 17, 30783}},
        {"bias clock 30 MHz", [](auto& m) { m.setBiasClkRate(30000000); }, {32, 0, 33, 0}},
        {"in-out clock 25 MHz", [](auto& m) { m.setInOutInterfaceClkRate(25000000); }, {48, 0, 49, 0}},
        {"in-out clock 24.9 MHz", [](auto& m) { m.setInOutInterfaceClkRate(24900000); }, {48, 0, 49, 1}},
        {"unit 1 us", [](auto& m) { m.setTimestamperTimeUnit(0.000001); }, {80, 0, 81, 49}},
        // 0.00001 * 50e6 lies just above 500, so the count rounds up to 500.
        {"unit 10 us", [](auto& m) { m.setTimestamperTimeUnit(0.00001); }, {80, 0, 81, 500}},
        {"unit 1 s", [](auto& m) { m.setTimestamperTimeUnit(1); }, {80, 762, 81, 61567}},
        {"unit 1 ns", [](auto& m) { m.setTimestamperTimeUnit(1e-9); }, {80, 0, 81, 0}},
        {"average clock on", [](auto& m) { m.setAverageClk(true); }, {18, 1}},
        {"bias clock off", [](auto& m) { m.setBiasClk(false); }, {34, 0}},
        {"in-out clock on", [](auto& m) { m.setInOutInterfaceClk(true); }, {50, 1}},
        {"timestamper off", [](auto& m) { m.setTimestamperEnable(false); }, {82, 0}},
    };
    for (const auto& c : cases) {
        Module m;
        c.call(m.module);
        const auto packets = takeAll(m.outgoing);
        ASSERT_EQ(packets.size(), 1u) << c.what;
        EXPECT_EQ(packets[0]->format(), tolvane::PktFmt::registerPairs) << c.what;
        EXPECT_EQ(packets[0]->header & 0xFF, 2 * c.pairs.size() - 1) << c.what; // 3 or 7
        EXPECT_EQ(packets[0]->moduleId(), moduleId) << c.what;
        EXPECT_EQ(halves(*packets[0]), c.pairs) << c.what;
    }
}

TEST(Mirel2Module, RatesAndTimeUnitsThatHaveNoDividerAreRefusedBeforeAnythingIsQueued)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<const char*, std::function<void(TolvaneModule&)>>> cases = {
        {"rate 0", [](auto& m) { m.setAverageClkRate(0); }},
        {"rate -1", [](auto& m) { m.setBiasClkRate(-1); }},
        {"lowest rate", [](auto& m) { m.setInOutInterfaceClkRate(std::numeric_limits<std::int64_t>::min()); }},
        {"unit 0", [](auto& m) { m.setTimestamperTimeUnit(0.0); }},
        {"unit -0", [](auto& m) { m.setTimestamperTimeUnit(-0.0); }},
        {"negative unit", [](auto& m) { m.setTimestamperTimeUnit(-0.000001); }},
        {"NaN", [nan](auto& m) { m.setTimestamperTimeUnit(nan); }},
        {"infinity", [infinity](auto& m) { m.setTimestamperTimeUnit(infinity); }},
        // 2^32 periods of 50 MHz last 85.9 s: longer units would wrap in the registers.
        {"unit 86 s", [](auto& m) { m.setTimestamperTimeUnit(86.0); }},
    };
    for (const auto& [what, call] : cases) {
        Module m;
        m.module.write({ReadRegisterValue{1, 2, 3}});
        const std::size_t queued = m.outgoing.size();
        EXPECT_THROW(call(m.module), std::invalid_argument) << what;
        EXPECT_EQ(m.outgoing.size(), queued) << what;
    }
    Module m;
    EXPECT_NO_THROW(m.module.setTimestamperTimeUnit(85.0)); // 4,249,999,999 periods
    EXPECT_EQ(halves(**m.outgoing.dequeue()), (std::vector<std::uint16_t>{80, 64849, 81, 55935}));
}

TEST(Mirel2Module, AWriteSendsItsWordsAsLowThreeBytesAtMost85APacket)
{
    struct Case {
        std::size_t routerEvents; // n router events to one destination encode to n + 4 words
        std::vector<std::size_t> wordsPerPacket;
    };
    for (const auto& c : std::vector<Case>{{81, {85}}, {82, {85, 1}}, {166, {85, 85}}, {167, {85, 85, 1}}, {1, {5}}}) {
        Module m;
        const auto batch = routerRun(c.routerEvents);
        m.module.write(batch);
        const auto packets = takeAll(m.outgoing);
        ASSERT_EQ(packets.size(), c.wordsPerPacket.size()) << c.routerEvents << " events";
        for (std::size_t k = 0; k < packets.size(); ++k) {
            const std::uint32_t length = 3 * static_cast<std::uint32_t>(c.wordsPerPacket[k]) - 1;
            EXPECT_EQ(packets[k]->header, length | moduleId << 8 | 0x4000 | length << 16 | 15u << 24);
            EXPECT_EQ(wire(*packets[k]).size(), 4 + (length + 1 + 3) / 4 * 4);
        }
        EXPECT_EQ(inputWords(packets), encodeInputInterfaceEvents(batch)) << c.routerEvents << " events";
    }

    // Two words: both length fields 5, extension 15, the two 3-byte words and two zero bytes.
    Module m;
    m.module.write({ReadRegisterValue{1, 2, 3}});
    const auto packets = takeAll(m.outgoing);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(wire(*packets[0]),
              (std::vector<std::uint8_t>{0x05, 0x42, 0x05, 0x0F, 0x63, 0x00, 0x0C, 0x00, 0x80, 0x0C, 0x00, 0x00}));
}

TEST(Mirel2Module, AnEmptyWriteSendsNothingAndARefusedBatchLeavesTheMatchingStateAlone)
{
    Module m;
    m.module.write({});
    EXPECT_TRUE(m.outgoing.empty());
    EXPECT_EQ(m.module.pendingRequestCount(), 0u);

    // The readout configuration would turn matching on, but the batch also holds a
    // neuron write for a layer the chip does not have.
    const std::vector<InputEvent> refused = {WriteRegisterValue{12, 0, 14, 0x40}, ReadRegisterValue{1, 2, 3},
                                             WriteNeuronValue{12, 0, false, 1}};
    EXPECT_THROW(m.module.write(refused), std::invalid_argument);
    EXPECT_TRUE(m.outgoing.empty());
    EXPECT_EQ(m.module.pendingRequestCount(), 0u);
    EXPECT_FALSE(m.module.isMatching());

    // A router event to the DVS input's layer would reach the chip as a DVS event at
    // another pixel: the batch goes nowhere, the good event before it included.
    EXPECT_THROW(m.module.write({RouterEvent{2, 5, 3, 4}, RouterEvent{13, 1, 127, 0}}), std::invalid_argument);
    EXPECT_TRUE(m.outgoing.empty());
}

TEST(Mirel2Module, ReadDecodesRawPacketsInOrderAndDropsOtherFormats)
{
    Module m;
    EXPECT_TRUE(m.module.read().empty()); // an empty queue: at once

    auto& incoming = m.module.getIncomingQueue();
    incoming.enqueue(chipPacket(wordBytes({spikeWord(1), spikeWord(2)})));
    incoming.enqueue(chipPacket(wordBytes({spikeWord(3)}), 0x4000)); // routed here too; not chip output
    incoming.enqueue(chipPacket({0x01, 0x02, 0x03}));             // under 4 bytes: nothing
    incoming.enqueue(chipPacket(wordBytes({spikeWord(4)})));
    const auto events = m.module.read();
    EXPECT_EQ(events, (std::vector<OutputEvent>{Spike{2, 5, 3, 4, 1}, Spike{2, 5, 3, 4, 2}, Spike{2, 5, 3, 4, 4}}));
    EXPECT_TRUE(incoming.empty());
}

TEST(Mirel2Module, PacketsBeyondTheQueuesBoundAreLetGoAndCounted)
{
    Module m;
    for (std::size_t i = 0; i < TolvaneModule::maxQueuedPackets + 3; ++i)
        m.module.receive(chipPacket(wordBytes({spikeWord(static_cast<std::uint32_t>(i))})));
    EXPECT_EQ(m.module.droppedPackets(), 3u);
    const auto events = m.module.read();
    ASSERT_EQ(events.size(), TolvaneModule::maxQueuedPackets);
    EXPECT_EQ(events.back(), (OutputEvent{Spike{2, 5, 3, 4, TolvaneModule::maxQueuedPackets - 1}}));
    // Read, the queue takes packets again.
    m.module.receive(chipPacket(wordBytes({spikeWord(1)})));
    EXPECT_EQ(m.module.read().size(), 1u);
    EXPECT_EQ(m.module.droppedPackets(), 3u);
}

TEST(Mirel2Module, ATrailingPartOfAWordIsReadFromTheBytesThatArrivedOnly)
{
    Module m;
    // 12 bytes: a whole word, then the low half of a spike whose time stamp did not come.
    // The buffer's bytes past them are stale; they must not become the time stamp.
    auto bytes = wordBytes({spikeWord(7), spikeWord(0)});
    bytes.resize(12);
    m.module.getIncomingQueue().enqueue(chipPacket(bytes, 0x0000, 0xFF));
    EXPECT_EQ(m.module.read(), (std::vector<OutputEvent>{Spike{2, 5, 3, 4, 7}, Spike{2, 5, 3, 4, 0}}));

    // 9 to 11 bytes: the piece after the whole word is too short to count.
    bytes.resize(11);
    m.module.getIncomingQueue().enqueue(chipPacket(bytes, 0x0000, 0xFF));
    EXPECT_EQ(m.module.read(), (std::vector<OutputEvent>{Spike{2, 5, 3, 4, 7}}));
}

TEST(Mirel2Module, ReplyWordsAnswerThePendingRequestsInOrderThenBecomeReadouts)
{
    Module m;
    // The readout configuration write turns matching on (queued once), then a register
    // read and a memory read each wait for one reply.
    m.module.write({WriteRegisterValue{12, 0, 14, 0x40}, ReadRegisterValue{1, 2, 3},
                    ReadMemoryValue{1, 2, 3, 1, 0x1234}});
    EXPECT_TRUE(m.module.isMatching());
    EXPECT_EQ(m.module.pendingRequestCount(), 3u);

    m.module.getIncomingQueue().enqueue(
        chipPacket(wordBytes({replyWord(0x40), spikeWord(9), replyWord(0x1ABCD), replyWord(0x1ABCD), replyWord(0x55)})));
    EXPECT_EQ(m.module.read(), (std::vector<OutputEvent>{RegisterValue{12, 0, 14, 0x40}, Spike{2, 5, 3, 4, 9},
                                                         RegisterValue{1, 2, 3, 0xCD}, MemoryValue{1, 2, 3, 0x1234, 0x1CD},
                                                         ReadoutValue{0x55}}));
    EXPECT_EQ(m.module.pendingRequestCount(), 0u);

    // After resetAll nothing is pending and matching is off until a batch turns it on.
    m.module.write({ReadRegisterValue{4, 0, 1}});
    EXPECT_EQ(m.module.pendingRequestCount(), 1u);
    m.module.resetAll();
    EXPECT_EQ(m.module.pendingRequestCount(), 0u);
    EXPECT_FALSE(m.module.isMatching());
    m.module.write({ReadRegisterValue{4, 0, 1}});
    EXPECT_EQ(m.module.pendingRequestCount(), 0u);
    m.module.getIncomingQueue().enqueue(chipPacket(wordBytes({replyWord(0x12345)})));
    EXPECT_EQ(m.module.read(), (std::vector<OutputEvent>{ReadoutValue{0x12345}}));
}

TEST(Mirel2Module, OnlyTheResetsThatSayTheyDoForgetThePendingRequests)
{
    const std::vector<std::pair<const char*, std::function<void(TolvaneModule&)>>> cases = {
        {"resetAll", &TolvaneModule::resetAll},
        {"resetRegisters", &TolvaneModule::resetRegisters},
        {"resetContextSensitiveEventState", &TolvaneModule::resetContextSensitiveEventState},
        {"resetLogic", &TolvaneModule::resetLogic},
        {"disableDvs", &TolvaneModule::disableDvs},
        {"enableDvs", &TolvaneModule::enableDvs},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Module m;
        m.module.write({WriteRegisterValue{12, 0, 14, 0x80}, ReadRegisterValue{1, 2, 3}});
        takeAll(m.outgoing);
        cases[i].second(m.module);
        const bool forgets = i < 3;
        EXPECT_EQ(m.module.pendingRequestCount(), forgets ? 0u : 2u) << cases[i].first;
        EXPECT_EQ(m.module.isMatching(), !forgets) << cases[i].first;
        EXPECT_EQ(m.outgoing.size(), i == 2 ? 0u : 1u) << cases[i].first;
    }
}

TEST(Mirel2Module, TheReflectedMethodsKeepTheirWireIndices)
{
    std::vector<std::string> names;
    kestrum::forEach(kestrum::MetaFunctionHolder<TolvaneModule>::memberFuncs,
                     [&](const auto& row) { names.emplace_back(row.name); });
    EXPECT_EQ(names, (std::vector<std::string>{
                         "read", "write", "write_config", "resetAll", "resetLogic", "disableDvs", "enableDvs",
                         "resetRegisters", "powerOn", "setAverageClkRate", "pulseAverageClk", "setAverageClk",
                         "setBiasClkRate", "pulseBiasClk", "setBiasClk", "setInOutInterfaceClkRate",
                         "pulseInOutInterfaceClk", "setInOutInterfaceClk", "setTimestamperTimeUnit",
                         "setTimestamperEnable", "droppedPackets", "shortWords", "refusedWords",
                         "unreadPackets", "droppedWords", "unreadWords"}));
    EXPECT_EQ(kestrum::registeredName<TolvaneModule>(), "mirel2::TolvaneModule");
}

// Run under ThreadSanitizer: writes, reads and resets from several threads while the
// link side keeps delivering replies. Every reply is answered exactly once, as a
// register value or a readout, whatever the interleaving.
TEST(Mirel2Module, ConcurrentWritesReadsAndResetsKeepTheMatchingStateConsistent)
{
    tolvane::PacketQueue outgoing;
    TolvaneModule module(moduleId, outgoing);
    constexpr int rounds = 2000;
    std::atomic<bool> writing{true};
    std::atomic<std::uint64_t> decoded{0};
    std::atomic<std::uint64_t> replies{0};

    std::thread writer([&] {
        for (int i = 0; i < rounds; ++i) {
            module.write({WriteRegisterValue{12, 0, 14, 0x40}, ReadRegisterValue{1, 2, 3}, RouterEvent{1, 2, 3, 4}});
            if (i % 100 == 0) module.resetAll();
            if (i % 150 == 0) module.resetContextSensitiveEventState();
        }
        writing = false;
    });
    std::thread chip([&] {
        while (writing) {
            module.getIncomingQueue().enqueue(chipPacket(wordBytes({replyWord(0x11), replyWord(0x22), spikeWord(1)})));
            replies += 2;
            std::this_thread::yield();
        }
    });
    const auto readAll = [&] {
        for (const auto& event : module.read()) {
            if (std::holds_alternative<RegisterValue>(event) || std::holds_alternative<ReadoutValue>(event)) ++decoded;
            EXPECT_FALSE(std::holds_alternative<ContextSensitiveEvent>(event));
        }
    };
    std::thread reader([&] {
        while (writing) readAll();
    });
    std::thread sender([&] {
        while (writing) {
            // As the link does: what it takes off goes out.
            outgoing.settle(outgoing.takeWaiting().size(), true);
            module.isMatching();
            module.pendingRequestCount();
        }
    });
    writer.join();
    chip.join();
    reader.join();
    sender.join();
    readAll();
    EXPECT_EQ(decoded.load(), replies.load());
}
