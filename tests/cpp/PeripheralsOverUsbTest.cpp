// The peripheral drivers and monitor modules end to end: through the link over USB to
// the emulated FX3 board's I2C master, its INA226, DAC7678 and ADS1119 register models
// and its monitor modules, and back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "EmulatedFx3.hpp"
#include "PeripheralFixtures.hpp"

using fixtures::PeripheralBoard;
namespace ina = tolvane::monitor::ina226;
namespace ads = tolvane::adc::ads1119;
namespace ev = tolvane::modules::events;

namespace {

// An upper bound for waits that normally end early; only a wait whose packets never come takes
// this long.
constexpr auto Wait = std::chrono::seconds(20);

// Counts the packets the emulated I2C master handles from here on (once the master's
// route packet is in), and waits for them.
struct I2cTraffic {
    emulation::I2cMasterModule& master;
    // The baseline includes the packets handled so far, so build this before the calls to be
    // counted. If the route packet never comes, counting starts at 0.
    std::uint64_t seen = master.awaitPackets(1, Wait) ? master.statistics().packets : 0;
    bool await(std::uint64_t more)
    {
        // The target moves on even when the wait fails, so successive awaits add up: await(3) and
        // then await(2) wait for five packets past the baseline.
        seen += more;
        return master.awaitPackets(seen, Wait);
    }
};

} // namespace

// Values are planted in the chip's registers, then read through requests that are decoded in the
// order they were issued. Monitors 0, 1 and 2 sit at slaves 0x40, 0x41 and 0x44.
TEST(PeripheralsOverUsb, Ina226BusVoltageReadsThroughIssueAndRead)
{
    PeripheralBoard board;
    auto chip = board.emulated().i2cMaster().slaveAs<emulation::Ina226Model>(0x41);
    // Register 2 is the bus voltage at 1.25 mV a step: 0x1234 is 4660, and 4660 * 0.00125 gives
    // the 5.825 V expected below.
    chip->setRegister(2, 0x1234);
    // Register 4 is the current, a signed 16-bit value: 0xFFFE reads as -2 steps.
    chip->setRegister(4, 0xFFFE);
    auto& monitor = board.getMonitor(1);
    // This fixes the size of a current step, so it has to precede the current's read. The register
    // gets 0.00512 / (1.0 / 32768 * 0.1) = 1677.7, rounded to 1678.
    monitor.calibrate(1.0, 0.1);
    monitor.issueReadBusVoltage();
    monitor.issueReadCurrent();
    monitor.issueReadRegister(0xFE);
    ASSERT_TRUE(board.awaitReplies(0x41, 3));
    const auto events = monitor.read();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_DOUBLE_EQ(std::get<ina::BusVoltageValue>(events[0]).value, 5.825);
    EXPECT_DOUBLE_EQ(std::get<ina::CurrentValue>(events[1]).value, -2 * monitor.getCurrentMeasurementAccuracy());
    EXPECT_EQ(std::get<ina::RegisterValue>(events[2]).value, 0x5449) << "the manufacturer id";
    EXPECT_EQ(chip->reg(5), 1678) << "the calibration landed";

    // The other monitors kept nothing; configuring one changes only its own chip.
    board.getMonitor(2).configure({7, 0, 0, 1});
    board.getMonitor(2).issueReadRegister(0);
    ASSERT_TRUE(board.awaitReplies(0x44, 1));
    // The configuration written is 0x0207, averaging 1 at bit 9 and mode 7 in the low bits; the
    // chip reads back with bit 14 set as well, hence 0x4207.
    EXPECT_EQ(std::get<ina::RegisterValue>(board.getMonitor(2).read().at(0)).value, 0x4207);
    EXPECT_EQ(board.emulated().i2cMaster().slaveAs<emulation::Ina226Model>(0x40)->reg(0),
              emulation::Ina226Model::defaultConfiguration);
    // With no request outstanding, a read returns empty instead of waiting for a reply.
    EXPECT_TRUE(board.getMonitor(0).read().empty());
}

// DAC writes get no reply, so the first half waits on the I2C master's packet count, and the
// second half on the replies to its register reads.
TEST(PeripheralsOverUsb, Dac7678WritesLandInTheChipsRegisters)
{
    PeripheralBoard board;
    auto chip = board.emulated().i2cMaster().slaveAs<emulation::Dac7678Model>(0x48);
    I2cTraffic traffic{board.emulated().i2cMaster()};
    auto& dac = board.getDac();
    dac.writeChannel(3, 0x800);
    dac.writeSingleChannelAndUpdate(2, 0xABC);
    dac.setInternalReferenceEnable(true);
    // One packet for each of the three calls above. Without this wait the register checks would
    // race the link.
    ASSERT_TRUE(traffic.await(3));
    EXPECT_EQ(chip->inputCode(3), 0x800);
    EXPECT_EQ(chip->outputCode(3), 0) << "written, not yet updated";
    // This command loads and updates channel 2 in one transfer, unlike the plain write to channel
    // 3, whose output still holds 0.
    EXPECT_EQ(chip->outputCode(2), 0xABC);
    EXPECT_EQ(chip->registerFor(0x80), 0x0010);

    dac.updateChannel(3);
    // Command 0x13 reads channel 3's output register. It is queued behind the update, so its reply
    // must already show the new code.
    dac.issueReadRegister(0x13);
    dac.issueReadRegister(0x80);
    ASSERT_TRUE(board.awaitReplies(0x48, 2));
    EXPECT_EQ(chip->outputCode(3), 0x800);
    const auto values = dac.read();
    ASSERT_EQ(values.size(), 2u);
    // Codes are left-aligned in the 16-bit register, so 0x800 comes back as 0x800 << 4 = 0x8000.
    // The casts give both pairs the same type and print bytes as numbers.
    EXPECT_EQ(std::pair(int(values[0].address), int(values[0].value)), std::pair(0x13, 0x8000));
    EXPECT_EQ(std::pair(int(values[1].address), int(values[1].value)), std::pair(0x80, 0x0010));
}

TEST(PeripheralsOverUsb, Ads1119ConversionReturnsTheEmulatedSample)
{
    PeripheralBoard board;
    auto chip = board.emulated().i2cMaster().slaveAs<emulation::Ads1119Model>(PeripheralBoard::adcAddress);
    // Samples are stored by multiplexer code. Codes 5 and 1 get different values, so a conversion
    // on the wrong input would show in the result.
    chip->setSample(5, 0x1234); // AIN2 single-ended
    chip->setSample(1, 0x0F0F);
    auto& adc = board.getAdc();
    adc.configure({false, false, 2, true, 0});
    // Only the multiplexer field changes. Gain and data rate are kept from the configuration
    // before: 0x18 | 5 << 5 = 0xB8.
    adc.setChannelConfiguration({2, 0, true, false});
    adc.startConversion();
    adc.issueReadData();
    adc.issueReadRegister(0);
    ASSERT_TRUE(board.awaitReplies(PeripheralBoard::adcAddress, 2));
    const auto events = adc.read();
    ASSERT_EQ(events.size(), 2u);
    const auto& sample = std::get<ads::Sample>(events[0]);
    EXPECT_EQ(sample.value, 0x1234);
    // The reply itself carries only the value; the pair is recovered from the multiplexer code
    // that the driver put into the request's tag.
    EXPECT_EQ(std::tuple(sample.address.p, sample.address.singleEnded), std::tuple(2, true));
    EXPECT_EQ(std::get<ads::RegisterValue>(events[1]).value, 0xB8) << "code 5, gain 4, data rate 2";
    EXPECT_EQ(chip->conversions(), 1u);

    // An impossible pair changes nothing on the chip.
    I2cTraffic traffic{board.emulated().i2cMaster()};
    // The driver reports the refused pair on stderr instead of throwing; capturing it keeps the
    // message out of the test's output.
    testing::internal::CaptureStderr();
    adc.setChannelConfiguration({1, 3, false, false});
    testing::internal::GetCapturedStderr();
    // AIN2 against AIN3 is code 1, whose planted sample is 0x0F0F.
    adc.setChannelConfiguration({2, 3, false, false});
    adc.startConversion();
    adc.issueReadData();
    ASSERT_TRUE(board.awaitReplies(PeripheralBoard::adcAddress, 1));
    ASSERT_TRUE(traffic.await(4));
    // The await proves at least four packets; this equality rules out a fifth, which a
    // configuration write for the refused pair would have been.
    EXPECT_EQ(traffic.master.statistics().packets, traffic.seen) << "configure, start, read-data write, read";
    const auto second = std::get<ads::Sample>(adc.read().at(0));
    EXPECT_EQ(std::tuple(second.address.p, second.address.n, second.value), std::tuple(2, 3, 0x0F0F));
}

// Transfers to an absent slave are counted as not acknowledged, produce no reply, and do not hold
// up the transfers queued behind them.
TEST(PeripheralsOverUsb, ASlaveNotOnTheBusNeverAnswers)
{
    PeripheralBoard board;
    I2cTraffic traffic{board.emulated().i2cMaster()};
    board.i2cMaster().write(0x50, {1, 2});
    board.i2cMaster().issueRead(0x50, 2, 7);
    board.i2cMaster().writeConfig(3, 0x1F4);
    board.getMonitor(0).issueReadBusVoltage(); // behind them, on the same link
    ASSERT_TRUE(board.awaitReplies(0x40, 1));
    // Five packets: the write, the read and the configuration above, then the monitor's
    // register-pointer write and its read.
    ASSERT_TRUE(traffic.await(5));
    const auto stats = board.emulated().i2cMaster().statistics();
    // Both the write and the read to 0x50 are refused, so the one read that counts is the
    // monitor's.
    EXPECT_EQ(stats.nacks, 2u);
    EXPECT_EQ(stats.reads, 1u);
    EXPECT_EQ(board.emulated().i2cMaster().configWrites(), (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{3, 0x1F4}}));
    EXPECT_EQ(board.i2cMaster().getLinkDispatcher().droppedPackets(), 0u);
}

// Checks both directions: words emitted by the modules are decoded by their own host object, and
// commands from the host arrive as register pairs.
TEST(PeripheralsOverUsb, MonitorModulesEachGetTheirOwnWords)
{
    PeripheralBoard board;
    auto& emulated = board.emulated();
    board.getCluster().start(0x00020001, 0, 0, 0, 0, 0x0000FFFF);
    board.getAtisModule().sendConfig(7, 9);

    // In the first word the upper half is 0x64 = 100. In the lower half, bits 0 to 9 give 3, bits
    // 10 to 19 give 31 and the top five bits give 1.
    emulated.clusterMonitor().emit(std::vector<std::uint64_t>{0x0000006408507C03ull, 0xFFFFFFFFFFFFFFFFull});
    std::vector<std::uint64_t> atisWords;
    // Bit 0 stays clear and i lies in the bits above it, so word i decodes to {0, i, 0} and a lost
    // or reordered word shows at its index.
    for (std::uint32_t i = 0; i < 70; ++i) atisWords.push_back(i << 1); // two packets: 64 words fill one
    emulated.atisMonitor().emit(atisWords);
    ASSERT_TRUE(board.awaitMonitorPackets(PeripheralBoard::clusterModule, 1));
    ASSERT_TRUE(board.awaitMonitorPackets(PeripheralBoard::atisModule, 2));

    EXPECT_EQ(board.getCluster().read(),
              (std::vector<ev::ClusterEvent>{{1, 3, 31, 100}, {31, 1023, 1023, 0xFFFFFFFF}}));
    const auto atis = board.getAtisModule().read();
    ASSERT_EQ(atis.size(), 70u);
    for (std::uint16_t i = 0; i < 70; ++i) EXPECT_EQ(atis[i], (ev::AtisEvent{0, i, 0})) << i;
    // A packet handed to the wrong module would be counted here.
    EXPECT_EQ(board.getCluster().discardedPackets() + board.getAtisModule().discardedPackets(), 0u);

    // Commands travel the other way from the events, so the events' arrival does not show that the
    // commands were handled.
    ASSERT_TRUE(emulated.clusterMonitor().awaitPackets(2, Wait)) << "route and start";
    ASSERT_TRUE(emulated.atisMonitor().awaitPackets(2, Wait)) << "route and configuration";
    const auto cluster = emulated.clusterMonitor().received();
    EXPECT_EQ(cluster.routeValues, std::vector<std::uint16_t>{64});
    // Six 32-bit arguments, each split into two 16-bit registers, make 12 address and value pairs,
    // or 24 entries. The first, 0x00020001, becomes register 0 = 1 and register 1 = 2.
    ASSERT_EQ(cluster.registerPairs.size(), 24u);
    EXPECT_EQ(std::vector<std::uint16_t>(cluster.registerPairs.begin(), cluster.registerPairs.begin() + 4),
              (std::vector<std::uint16_t>{0, 1, 1, 2}));
    // Entries 20 and 21 are the eleventh pair: register 10 holds the low half of the last
    // argument.
    EXPECT_EQ(cluster.registerPairs[20], 10);
    EXPECT_EQ(cluster.registerPairs[21], 0xFFFF);
    const auto atisReceived = emulated.atisMonitor().received();
    EXPECT_EQ(atisReceived.routeValues, (std::vector<std::uint16_t>{64, 257}));
    EXPECT_EQ(atisReceived.registerPairs, (std::vector<std::uint16_t>{7, 9}));
}

// A board that floods the host with what nobody asked for, I2C replies to the DAC and
// packets of both monitor modules, while nothing reads them: the DAC lets every reply of no
// request go as it comes, each monitor module's queue stops at its bound, the buffers in
// use stay below the bounds' sum, and every packet is either waiting or counted.
TEST(PeripheralsOverUsb, AFloodFillsEachQueueToItsBoundAndCountsTheRest)
{
    PeripheralBoard board;
    auto& dac = board.getDac();
    auto& cluster = board.getCluster();
    auto& atis = board.getAtisModule();
    const std::size_t extra = 3000;
    // More than a reply inbox may hold, so replies that were queued instead of let go would show
    // as drops.
    const std::size_t dacReplies = tolvane::Inbox::replyBound + extra;
    const std::size_t monitorPackets = cluster.inbox().bound() + extra;
    // One round sends a packet to both modules, so a single packet count fits both only while
    // their bounds are equal.
    ASSERT_EQ(atis.inbox().bound(), cluster.inbox().bound());

    std::uint32_t inUse = 0, highest = 0;
    std::atomic<std::size_t> round{0};
    board.emulated().gpif().setSource([&](std::vector<std::uint32_t>& words) {
        namespace lw = emulation::linkword;
        const std::size_t r = round.fetch_add(1);
        // Returning false ends the flood. The DAC replies go out in the first rounds, so
        // dacReplies must not exceed monitorPackets, or the awaited totals would never be reached.
        if (r >= monitorPackets) return false;
        if (r < dacReplies) {
            // Slave address, tag (a register read), two data bytes.
            words.push_back(lw::header(PeripheralBoard::i2cModule, lw::ExtendedFormat, 10, 14));
            // The length of 10 bytes is 4 for the slave, 4 for the tag and 2 for data; the upper
            // half of the last word is padding.
            words.insert(words.end(), {emulation::Dac7678Address, 0x10, 0xBBAA});
        }
        // 256 bytes are 64 words of 32 bits, which make 32 cluster events or 64 ATIS events.
        words.push_back(lw::header(PeripheralBoard::clusterModule, lw::RawFormat, 256));
        words.insert(words.end(), 64, 0x01020304);
        words.push_back(lw::header(PeripheralBoard::atisModule, lw::RawFormat, 256));
        words.insert(words.end(), 64, 0x00000C03);
        return true;
    });
    const auto settled = [&] {
        std::uint32_t circulating = 0, pooled = 0;
        tolvane::Tolvane::getBufferPoolStats(circulating, pooled);
        // Buffers in circulation that are not back in the pool are in use. The highest value is
        // sampled at each poll, so a peak between two polls goes unseen.
        inUse = circulating - pooled;
        highest = std::max(highest, inUse);
        // Queued and dropped packets must add up to exactly what was sent; a packet lost without
        // being counted keeps this false until the wait fails.
        return dac.discardedReplies() == dacReplies &&
               cluster.inbox().size() + cluster.droppedPackets() == monitorPackets &&
               atis.inbox().size() + atis.droppedPackets() == monitorPackets;
    };
    ASSERT_TRUE(board.awaitDelivered(settled))
        << "dac " << dac.discardedReplies() << ", cluster "
        << cluster.inbox().size() << " + " << cluster.droppedPackets();

    EXPECT_EQ(dac.replyInbox().unread(), 0u);
    // Discarded and dropped are separate counters: the first is for replies that match no request,
    // the second for what a full inbox turned away.
    EXPECT_EQ(dac.droppedReplies(), 0u);
    EXPECT_EQ(cluster.droppedPackets(), extra);
    EXPECT_EQ(atis.droppedPackets(), extra);
    // Only the two monitor queues count, since the DAC keeps none of its unrequested replies. The
    // 1024 on top allows for buffers held outside the queues.
    const std::size_t bounds = 2 * tolvane::Inbox::defaultBound;
    EXPECT_LE(highest, bounds + 1024) << "buffers in use while flooded";

    // What waits is read whole, in one call each, and the queues are empty again.
    EXPECT_TRUE(dac.read().empty());
    EXPECT_EQ(dac.discardedReplies(), dacReplies);
    EXPECT_EQ(cluster.read().size(), cluster.inbox().bound() * 32);
    EXPECT_EQ(atis.read().size(), atis.inbox().bound() * 64);
    EXPECT_TRUE(cluster.inbox().empty());
    // The link did route the DAC's replies to their driver; it was the driver that let them go.
    EXPECT_EQ(board.i2cMaster().getLinkDispatcher().droppedPackets(), 0u);
}

namespace {

// Whether the call raised the error of packets that did not reach the board.
template <class Call>
bool undelivered(Call&& call)
{
    try {
        call();
    } catch (const std::runtime_error& e) {
        // The type alone is not enough, since a read that times out also raises a runtime_error.
        // Exceptions of other types pass through to the test.
        return std::string(e.what()).find("did not reach the board") != std::string::npos;
    }
    return false;
}

} // namespace

TEST(PeripheralsOverUsb, DriverCallsToAnUnpluggedBoardRaiseAndTheLinkCountsWhatWasLost)
{
    PeripheralBoard board;
    auto chip = board.emulated().i2cMaster().slaveAs<emulation::Dac7678Model>(0x48);
    board.getDac().writeChannel(3, 0x800);
    // Returned means delivered: the chip has it without waiting.
    EXPECT_EQ(chip->inputCode(3), 0x800);
    // Taken before the unplug, so that the comparisons at the end measure only what failed after
    // it.
    const auto before = board.readerWriter().statistics();
    EXPECT_EQ(before.packetsLost, 0u);

    board.getEmulatedBoard().unplug();
    const struct {
        const char* name;
        std::function<void()> call;
    } calls[] = {
        {"DAC write", [&] { board.getDac().writeSingleChannelAndUpdate(1, 100); }},
        {"DAC read request", [&] { board.getDac().issueReadRegister(0x13); }},
        {"INA226 read request", [&] { board.getMonitor(1).issueReadBusVoltage(); }},
        {"INA226 configuration", [&] { board.getMonitor(0).configure({}); }},
        {"ADS1119 configuration", [&] { board.getAdc().configure({}); }},
        {"ADS1119 conversion", [&] { board.getAdc().issueReadData(); }},
        {"I2C master configuration", [&] { board.i2cMaster().writeConfig(3, 1); }},
    };
    for (const auto& c : calls) EXPECT_TRUE(undelivered(c.call)) << c.name << " returned as if done";

    const auto after = board.readerWriter().statistics();
    EXPECT_GT(after.failedWrites, before.failedWrites);
    // A lower limit, because one call may queue more than one packet: an INA226 read request is a
    // pointer write followed by a read.
    EXPECT_GE(after.packetsLost, std::size(calls));
    EXPECT_GT(after.failedReads, before.failedReads);
}

TEST(PeripheralsOverUsb, CallsInFlightAcrossAnUnplugNeverReportALostWriteAsDone)
{
    PeripheralBoard board;
    I2cTraffic traffic{board.emulated().i2cMaster()};
    std::atomic<bool> unplugged{false};
    std::atomic<int> doneAfterUnplug{0}, failed{0}, otherErrors{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        // The channel number is captured by value, as the loop variable changes while the thread
        // runs.
        callers.emplace_back([&, t] {
            // The mask wraps 0xFFF to 0. A code of 4096 would raise invalid_argument, which the
            // handler below does not catch. The loop ends only when a write fails.
            for (std::uint16_t code = 0;; code = (code + 1) & 0xFFF) {
                // Sampled before the call: one already in flight at the unplug may still have been
                // delivered and return normally, so only calls begun later count.
                const bool late = unplugged.load();
                try {
                    board.getDac().writeChannel(static_cast<std::uint8_t>(t), code);
                } catch (const std::runtime_error& e) {
                    (std::string(e.what()).find("did not reach the board") != std::string::npos ? failed : otherErrors)++;
                    return;
                }
                if (late) ++doneAfterUnplug;
            }
        });
    }
    // Unplugged while the calls stream in.
    ASSERT_TRUE(traffic.await(200));
    board.getEmulatedBoard().unplug();
    // Set only after unplug() has returned. Set earlier, a call could see the flag and still
    // deliver its write properly.
    unplugged = true;
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(failed.load(), 4) << "every caller learns of the unplug";
    EXPECT_EQ(otherErrors.load(), 0);
    EXPECT_EQ(doneAfterUnplug.load(), 0) << "a call begun after the unplug returned as if done";
}

TEST(PeripheralsOverUsb, ALinkStoppedUnderAWaitingCallEndsTheWaitWithAnError)
{
    PeripheralBoard board;
    // Nothing goes out while the board announces no room: once what the board queued
    // when it was made is out, the credit drops to 0 and a read brings it to the host.
    ASSERT_TRUE(testsupport::eventually([&] { return board.outgoing().empty(); }));
    auto& gpif = board.emulated().gpif();
    gpif.setCreditWords(0);
    const auto reads = gpif.statistics().reads;
    // One read may already have been under way when the credit changed; the second must have begun
    // afterwards and so carries the new credit.
    ASSERT_TRUE(testsupport::eventually([&] { return gpif.statistics().reads >= reads + 2; }));
    ASSERT_EQ(board.readerWriter().writeCredit(), 0u);
    std::atomic<bool> raised{false};
    std::thread caller([&] { raised = undelivered([&] { board.getDac().writeChannel(0, 1); }); });
    // Stopping before the write is queued would test a call on a stopped link instead of one that
    // is already waiting.
    ASSERT_TRUE(testsupport::eventually([&] { return !board.outgoing().empty(); })) << "the call queued its write";
    board.readerWriter().stop();
    // If stopping the link did not wake the caller, this join would hang.
    caller.join();
    EXPECT_TRUE(raised.load());

    // The write it gave up on is withdrawn: it does not go out behind the caller's back
    // once the link runs again, before a later write.
    auto chip = board.emulated().i2cMaster().slaveAs<emulation::Dac7678Model>(0x48);
    gpif.setCreditWords(emulation::GpifLink::DefaultCreditWords);
    board.readerWriter().start();
    // Its return means delivery, and a write left in the queue would have gone out ahead of it.
    // Channel 0 can therefore be checked without another wait.
    board.getDac().writeChannel(1, 2);
    EXPECT_EQ(chip->inputCode(1), 2);
    EXPECT_EQ(chip->inputCode(0), 0) << "the withdrawn write reached the chip";
}
