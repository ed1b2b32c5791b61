// The board link over an emulated Opal Kelly module's pipes: the whole road from the
// emulated FPGA through USB, the pipes and the reader/writer to a module's queue and
// back, and the FPGA's ADC and DAC modules driven from the host over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "EmulatedFx3.hpp"
#include "EmulatedOpalKelly.hpp"
#include "SequencePackets.hpp"
#include "emulation/ChipModule.hpp"
#include "tolvane/ModuleChannel.hpp"
#include "tolvane/OkReaderWriter.hpp"
#include "tolvane/Tolvane.hpp"
#include "tolvane/modules/adc/Adc.hpp"
#include "tolvane/modules/dac/Dac.hpp"

using namespace std::chrono_literals;
using testsupport::SequenceChecker;
using emulation::Fault;
using emulation::TransferKind;
using testsupport::eventually;
using OkLink = tolvane::OkReaderWriter<opalkelly::OpalKellyDevice>;

namespace {

using testsupport::ReceivedSequence;

// A board on the emulated module as the Opal Kelly boards put one together: the
// device it owns, its hub, and the pipe reader/writer, stopped before the device goes.
struct OkLinkRig {
    testsupport::PluggedOpalKelly plugged;
    std::unique_ptr<opalkelly::OpalKellyDevice> device = plugged.open();
    tolvane::Tolvane hub;
    OkLink link{device.get(), hub.outgoingQueue(), hub.incomingQueue()};

    ~OkLinkRig() { link.stop(); }

    void send(std::uint32_t n)
    {
        const auto packet = testsupport::sequencePacket(n);
        auto buffer = tolvane::Tolvane::getEmptyPacketBuffer();
        buffer->header = packet.header;
        for (const auto byte : packet.payload) buffer->push_back(byte, 1);
        hub.sendPacket(std::move(buffer));
    }
    emulation::OpalKellyModule::Account account() const { return plugged.module.account(); }
};

std::size_t bulkTransfers(const std::vector<emulation::TransferRecord>& record, std::uint8_t endpoint)
{
    return static_cast<std::size_t>(std::count_if(record.begin(), record.end(), [&](const auto& t) {
        return t.kind == TransferKind::bulk && t.endpoint == endpoint;
    }));
}

} // namespace

TEST(OkLink, WithoutADeviceNothingStarts)
{
    tolvane::PacketQueue outgoing, incoming;
    OkLink link(nullptr, outgoing, incoming);
    link.start();
    EXPECT_FALSE(link.isRunning());
    link.singleShotReadWrite();
    link.stop();
    EXPECT_EQ(link.statistics().reads, 0u);
}

// Without a dispatcher, complete packets reach the incoming queue in the order read,
// also those that straddle blocks and reads.
TEST(OkLink, WithoutADispatcherPacketsArriveOnTheIncomingQueueInOrder)
{
    OkLinkRig board;
    constexpr std::uint32_t count = 400;
    std::size_t words = 0;
    for (std::uint32_t n = 0; n < count; ++n) words += 1 + (testsupport::sequenceLength(n) + 3) / 4;
    board.plugged.module.link().setSource(testsupport::sequenceSource(0, count));
    ReceivedSequence received;
    for (int cycle = 0; cycle < 10 && received.next < count; ++cycle) {
        board.link.singleShotReadWrite();
        received.drain(board.hub.incomingQueue());
    }
    EXPECT_EQ(received.next, count);
    EXPECT_EQ(received.bad, 0u);
    EXPECT_EQ(board.link.statistics().reads, (words + 16 * 255 - 1) / (16 * 255)) << "16 full blocks a read";
}

TEST(OkLink, CarriesTwentyThousandPacketsEachWayInOrder)
{
    constexpr std::uint32_t count = 20000;
    OkLinkRig board;
    tolvane::PacketQueue moduleQueue;
    auto dispatcher = std::make_shared<tolvane::PacketDispatcher>();
    auto toModule = [&](tolvane::PacketBufferPtr packet) { moduleQueue.enqueue(std::move(packet)); };
    dispatcher->setDispatchEntryEv32(testsupport::SequenceModule, toModule);
    dispatcher->setDispatchEntryRaw(testsupport::SequenceModule, toModule);
    ASSERT_TRUE(board.link.setPacketDispatcher(dispatcher));
    auto checker = std::make_shared<SequenceChecker>();
    board.plugged.module.link().setModule(testsupport::SequenceModule, checker);
    board.plugged.module.link().setSource(testsupport::sequenceSource(0, count));
    for (std::uint32_t n = 0; n < count; ++n) board.send(n);
    board.link.start();
    EXPECT_FALSE(board.link.setPacketDispatcher(nullptr)) << "not while the thread runs";

    ReceivedSequence received;
    ASSERT_TRUE(eventually(
        [&] {
            received.drain(moduleQueue);
            return received.next == count && checker->received() == count;
        },
        120s))
        << "host received " << received.next << ", module received " << checker->received();
    board.link.stop();

    EXPECT_EQ(received.bad + checker->bad, 0u);
    const auto link = board.link.statistics();
    EXPECT_EQ(link.packetsReceived, count);
    EXPECT_EQ(link.packetsSent, count);
    EXPECT_EQ(link.incompletePackets + link.packetsDropped + link.failedReads + link.failedWrites, 0u);
    const auto account = board.account();
    EXPECT_EQ(account.packetsFromHost, count);
    EXPECT_EQ(account.refused + account.creditOverruns, 0u) << account.lastRefusal;
}

// A credit of 20,000 words allows 64 blocks: one cycle writes the 252 packets of 65
// words that fit 16,384 words, in 64 pipe-in chunks of 1 KiB, and the next the rest.
TEST(OkLink, ACreditBeyondSixtyFourBlocksIsCappedAtSixteenThousandWords)
{
    OkLinkRig board;
    auto checker = std::make_shared<SequenceChecker>();
    board.plugged.module.link().setModule(testsupport::SequenceModule, checker);
    board.plugged.plugged.setCreditWords(20000);
    board.link.singleShotReadWrite(); // brings the credit
    EXPECT_EQ(board.link.writeCredit(), 16384u);

    std::uint32_t n = 0;
    for (std::uint32_t queued = 0; queued < 300; ++n) {
        if (testsupport::sequenceLength(n) != 256) continue; // 65 words on the link
        ++queued;
        auto packet = testsupport::sequencePacket(n);
        auto buffer = tolvane::Tolvane::getEmptyPacketBuffer();
        buffer->header = packet.header;
        for (const auto byte : packet.payload) buffer->push_back(byte, 1);
        board.hub.sendPacket(std::move(buffer));
    }
    checker->next = 0; // counts packets from here on; numbers are not consecutive
    board.plugged.module.recordTransfers(true);
    board.link.singleShotReadWrite();
    const auto record = board.plugged.module.takeTransferRecord();
    EXPECT_EQ(bulkTransfers(record, 0x02), 64u);
    for (const auto& t : record)
        if (t.endpoint == 0x02) EXPECT_EQ(t.length, 1024u);
    EXPECT_EQ(board.account().packetsFromHost, 252u);
    EXPECT_EQ(board.hub.outgoingQueue().size(), 48u);

    board.link.singleShotReadWrite();
    EXPECT_EQ(board.account().packetsFromHost, 300u);
    EXPECT_EQ(board.account().refused, 0u) << board.account().lastRefusal;
    EXPECT_GT(board.link.statistics().creditsClamped, 0u);
}

TEST(OkLink, AnEmptyPacketIsTakenOffTheQueueAndNotSent)
{
    OkLinkRig board;
    auto checker = std::make_shared<SequenceChecker>();
    board.plugged.module.link().setModule(testsupport::SequenceModule, checker);
    board.link.singleShotReadWrite();
    board.hub.outgoingQueue().enqueue(tolvane::Tolvane::getRawPacketBuffer(2, tolvane::HdrExtFmt::action,
                                                                           tolvane::PktFmt::raw));
    board.send(0);
    board.link.singleShotReadWrite();
    EXPECT_TRUE(board.hub.outgoingQueue().empty());
    EXPECT_EQ(checker->received(), 1u);
    EXPECT_EQ(checker->bad, 0u);
    EXPECT_EQ(board.link.statistics().outgoingDropped, 1u);
}

// A cycle whose read failed writes nothing on the credit of an earlier read.
TEST(OkLink, AFailedReadEndsTheCycleWithoutWriting)
{
    OkLinkRig board;
    auto checker = std::make_shared<SequenceChecker>();
    board.plugged.module.link().setModule(testsupport::SequenceModule, checker);
    board.link.singleShotReadWrite();
    ASSERT_GT(board.link.writeCredit(), 0u);
    board.send(0);
    board.plugged.module.setFault({TransferKind::control, 0xC6, 1, Fault::failure, 0, 1});
    board.link.singleShotReadWrite();
    EXPECT_EQ(checker->received(), 0u);
    EXPECT_EQ(board.hub.outgoingQueue().size(), 1u);
    EXPECT_EQ(board.link.statistics().failedReads, 1u);
    board.link.singleShotReadWrite();
    EXPECT_EQ(checker->received(), 1u);
}

// Packets wait through a failed read or two, for a module that answers again; a run of
// failed reads (an unplugged module fails each at once) gives what waits up as lost,
// counted, and its writers learn of it. Reads go on: a packet queued once they work
// again goes out.
TEST(OkLink, PacketsWaitThroughAFewFailedReadsAndARunOfThemGivesThemUpAsLost)
{
    OkLinkRig board;
    auto checker = std::make_shared<SequenceChecker>();
    board.plugged.module.link().setModule(testsupport::SequenceModule, checker);
    board.link.singleShotReadWrite();
    auto& queue = board.hub.outgoingQueue();
    board.send(0);
    board.send(1);
    const std::uint64_t last = queue.lastTicket();
    board.plugged.module.setFault({TransferKind::control, 0xC6, 1, Fault::failure, 0, -1});
    for (std::uint64_t n = 1; n < OkLink::failedReadsBeforeGivingUp; ++n) {
        board.link.singleShotReadWrite();
        EXPECT_EQ(queue.size(), 2u) << "after " << n << " failed reads";
    }
    board.link.singleShotReadWrite();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.awaitDelivery(last - 1, last), tolvane::PacketQueue::Delivery::lost);
    const auto link = board.link.statistics();
    EXPECT_EQ(link.packetsLost, 2u);
    EXPECT_EQ(link.failedReads, OkLink::failedReadsBeforeGivingUp);

    board.plugged.module.clearFaults();
    board.send(0);
    board.link.singleShotReadWrite();
    EXPECT_EQ(checker->received(), 1u);
    EXPECT_EQ(checker->bad, 0u);
    EXPECT_EQ(board.link.statistics().packetsSent, 1u);
}

// A writer that gives up takes back what is still queued: it never goes out, and the link
// counts it among its lost packets, as it counts what it gives up itself. It gives up when
// the link sent nothing in time (the module grants no credit while its reads work) and when
// the link stopped before sending it.
TEST(OkLink, PacketsAWriterGaveUpOnAreCountedAsLost)
{
    const std::vector<std::uint64_t> words(200, 0x5A5A5A5A);
    for (const bool stopped : {false, true}) {
        OkLinkRig board;
        board.plugged.module.setCreditWords(0);
        board.device->setTransferTimeout(200ms);
        board.link.start();
        ASSERT_TRUE(eventually([&] { return board.link.statistics().reads > 0; }));
        auto& queue = board.hub.outgoingQueue();
        const tolvane::ModuleChannel module(2, queue);
        const tolvane::Tickets sent = module.sendRawWords(words, 4); // 800 bytes: 4 packets
        const std::uint64_t packets = sent.last - sent.first + 1;
        ASSERT_EQ(packets, 4u);
        if (stopped) board.link.stop();
        const auto why = tolvane::undelivered(queue, sent);
        ASSERT_TRUE(why) << "stopped " << stopped;
        EXPECT_EQ(*why, stopped ? "its link stopped before sending it"
                                : "the link sent nothing in time (board unplugged or not answering?)");
        EXPECT_TRUE(queue.empty()) << "withdrawn";
        const auto link = board.link.statistics();
        EXPECT_EQ(link.packetsLost, packets) << "stopped " << stopped;
        EXPECT_EQ(link.packetsSent, 0u);
        EXPECT_EQ(link.failedReads, 0u) << "the module answered every read: the link gave nothing up itself";
    }
}

// A read cut short loses what the module sent after its first half: the host drops the
// packet that was waiting for its rest and goes on with the next whole one.
TEST(OkLink, AfterAShortReadTheLinkGoesOnWithTheNextWholePacket)
{
    constexpr std::uint32_t count = 3000;
    OkLinkRig board;
    board.plugged.module.setFault({TransferKind::bulk, 0x82, -1, Fault::shortTransfer, 2, 1});
    board.plugged.module.link().setSource(testsupport::sequenceSource(0, count));
    board.link.start();
    ReceivedSequence received;
    ASSERT_TRUE(eventually([&] {
        received.drain(board.hub.incomingQueue(), true);
        return !received.numbers.empty() && received.numbers.back() == count - 1;
    }));
    board.link.stop();
    EXPECT_EQ(received.bad, 0u) << "a packet was decoded from bytes the module did not send";
    EXPECT_TRUE(std::is_sorted(received.numbers.begin(), received.numbers.end()));
    EXPECT_EQ(std::adjacent_find(received.numbers.begin(), received.numbers.end()), received.numbers.end());
    EXPECT_LT(received.numbers.size(), count);
    EXPECT_EQ(board.link.statistics().incompletePackets, 1u);
}

TEST(OkLink, TheLinkOfASilentModuleStopsWithoutWaitingForItsTimeOut)
{
    OkLinkRig board;
    board.plugged.module.setFault({TransferKind::bulk, 0x82, -1, Fault::silence});
    board.device->setTransferTimeout(10min);
    board.link.start();
    ASSERT_TRUE(eventually([&] { return board.plugged.module.transfersInFlight() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    board.link.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1min);
    EXPECT_FALSE(board.link.isRunning());
    // The link's stop leaves the wires alone.
    EXPECT_TRUE(board.device->updateWireIns());
}

// An idle module answers every read at once; the thread pauses between cycles instead
// of polling without end.
TEST(OkLink, TheThreadPausesBetweenCyclesOfAnIdleModule)
{
    OkLinkRig board;
    const auto start = std::chrono::steady_clock::now();
    board.link.start();
    ASSERT_TRUE(eventually([&] { return board.account().pipeOutTransfers >= 21; }));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    board.link.stop();
    EXPECT_GE(elapsed, 20ms) << "20 pauses of 1 ms at least";
}

// ---- The FPGA's DAC and ADC modules, driven from the host over the link ----

namespace {

struct AdcDacBoard : OkLinkRig {
    tolvane::modules::adc::Adc adc{1, hub.outgoingQueue()};
    tolvane::modules::dac::Dac dac{std::vector<tolvane::modules::dac::DacLinearChannelSpec>(8, {0.0f, 2.5f}),
                                   hub.outgoingQueue(), 3};

    // No dispatcher: the hub moves module 1's packets from the incoming queue to a queue
    // of their own, which hands them to the ADC.
    tolvane::PacketQueue adcPackets;
    AdcDacBoard() { hub.setDispatchEntry(1, adcPackets); }

    std::vector<tolvane::modules::adc::AdcSample> samplesAfterCycles(std::size_t wanted)
    {
        // The link is stepped here, so the samples asked for must be in before the read,
        // which waits for them and would wait in vain.
        for (int cycle = 0; cycle < 10 && adc.inbox().unread() < wanted; ++cycle) {
            link.singleShotReadWrite();
            route();
        }
        return adc.getSamples();
    }
    void route()
    {
        hub.dispatchPackets();
        for (auto& packet : adcPackets.takeWaiting()) adc.deliver(std::move(packet));
    }
};

} // namespace

TEST(OkAdcDac, DacValuesReachTheModuleAsCodes)
{
    AdcDacBoard board;
    board.link.singleShotReadWrite();
    board.dac.setChannelValues({1.25f, -1.0f, 3.0f, 0.0f, 2.5f, 0.625f, 0.0f, 1.0f});
    board.dac.updateChannelValues();
    board.link.singleShotReadWrite();
    const std::vector<int> expected = {32767, 0, 65535, 0, 65535, 16383, 0, 26214};
    auto codes = board.plugged.plugged.dacCodes();
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 8), expected);

    board.dac.resetDevice();
    board.link.singleShotReadWrite();
    EXPECT_EQ(board.plugged.plugged.dacResets(), 1);
    codes = board.plugged.plugged.dacCodes();
    EXPECT_TRUE(std::all_of(codes.begin(), codes.end(), [](int c) { return c == 0; }));
    EXPECT_EQ(board.plugged.plugged.dac()->state().malformed, 0u);
}

TEST(OkAdcDac, ASingleShotBringsOneSampleOfTheInputs)
{
    AdcDacBoard board;
    board.plugged.plugged.setAdcInputs({0, 1, 2, 0x7FFF, 0x8000, 40000, 65534, 65535});
    board.link.singleShotReadWrite();
    board.adc.singleShot();
    const auto samples = board.samplesAfterCycles(1);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].sample_number, 0u);
    EXPECT_EQ(samples[0].channel_values, (std::array<std::uint32_t, 8>{0, 1, 2, 0x7FFF, 0x8000, 40000, 65534, 65535}));
    EXPECT_FALSE(board.plugged.plugged.adcRunning());
}

TEST(OkAdcDac, AStartedAdcSamplesAtItsRateUntilStopped)
{
    AdcDacBoard board;
    board.link.start();
    EXPECT_EQ(board.adc.setSampleRate(3000), 3000);
    board.adc.updateSampleRate();
    board.adc.start();
    ASSERT_TRUE(eventually([&] { return board.plugged.plugged.adcRunning(); }));
    EXPECT_EQ(board.plugged.plugged.adcDivider(), 33333);
    EXPECT_EQ(board.plugged.plugged.adc()->state().n, board.adc.n());

    std::vector<tolvane::modules::adc::AdcSample> samples;
    ASSERT_TRUE(eventually([&] {
        board.route();
        const auto more = board.adc.getSamples();
        samples.insert(samples.end(), more.begin(), more.end());
        return samples.size() >= 20;
    }));
    for (std::size_t i = 1; i < samples.size(); ++i)
        EXPECT_EQ(samples[i].sample_number, samples[i - 1].sample_number + 1) << "none lost while read";

    board.adc.stop();
    ASSERT_TRUE(eventually([&] { return !board.plugged.plugged.adcRunning(); }));
    board.adc.reset();
    ASSERT_TRUE(eventually([&] { return board.plugged.plugged.adc()->state().resets == 1; }));
    EXPECT_EQ(board.plugged.plugged.adcDivider(), 10000);
    EXPECT_EQ(board.plugged.plugged.adc()->state().routes, 1u);
    EXPECT_EQ(board.plugged.plugged.adc()->state().malformed, 0u);
}

// A chip's script and the ADC's samples on one link: both arrive whole and in order.
TEST(OkAdcDac, AScriptedChipAndTheAdcShareTheLink)
{
    struct ScriptedChip : emulation::ChipModule {
        ScriptedChip() : ChipModule(2, 4) {}
    };
    AdcDacBoard board;
    const auto chip = emulation::installChipModule<ScriptedChip>(emulation::linkOf(board.plugged.plugged.module()));
    tolvane::PacketQueue chipQueue;
    board.hub.setDispatchEntry(2, chipQueue);
    board.link.start();
    board.adc.setSampleRate(3000);
    board.adc.updateSampleRate();
    board.adc.start();
    constexpr std::uint32_t count = 20000;
    std::vector<std::uint64_t> script(count);
    for (std::uint32_t i = 0; i < count; ++i) script[i] = i;
    chip->play(script, 0, 1, false);

    std::vector<tolvane::modules::adc::AdcSample> samples;
    std::uint32_t next = 0, wrong = 0;
    ASSERT_TRUE(eventually([&] {
        board.route();
        const auto more = board.adc.getSamples();
        samples.insert(samples.end(), more.begin(), more.end());
        while (auto packet = chipQueue.dequeue()) {
            const auto& p = **packet;
            for (std::size_t at = 0; at + 4 <= p.count; at += 4) {
                std::uint32_t word = 0;
                std::memcpy(&word, p.payload.data() + at, 4);
                wrong += word != next++;
            }
        }
        return next >= count && samples.size() >= 20;
    }));
    EXPECT_EQ(next, count);
    EXPECT_EQ(wrong, 0u);
    for (std::size_t i = 1; i < samples.size(); ++i)
        EXPECT_EQ(samples[i].sample_number, samples[i - 1].sample_number + 1) << "none lost while read";
    EXPECT_EQ(chip->wordsEmitted(), count);
    board.adc.stop();
}
