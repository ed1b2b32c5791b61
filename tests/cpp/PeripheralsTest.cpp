// The I2C master and its link dispatch, the ADS1119, DAC7678 and INA226 drivers and the
// cluster and ATIS monitor modules, on the host's side: the packets and I2C transfers
// they make, and how they decode what the board sends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <latch>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "ErrorText.hpp"
#include "PacketPool.hpp"
#include "TestBytes.hpp"
#include "tolvane/I2cReply.hpp"
#include "tolvane/LinkPacketDispatcher.hpp"
#include "tolvane/MasterSlaveInterface.hpp"
#include "tolvane/Tolvane.hpp"
#include "tolvane/adc/Ads1119.hpp"
#include "tolvane/dac/Dac7678.hpp"
#include "tolvane/modules/AtisModule.hpp"
#include "tolvane/modules/Cluster.hpp"
#include "tolvane/modules/I2cMaster.hpp"
#include "tolvane/monitor/Ina226.hpp"

using tolvane::HdrExtFmt;
using tolvane::PacketBufferPtr;
using tolvane::PacketQueue;
using tolvane::PktFmt;
using tolvane::Tolvane;
using pooltest::buffersOut;
using testsupport::errorText;

namespace {

// "header bytes | payload bytes", header least significant byte first.
std::string wire(const tolvane::PacketBuffer& p)
{
    Bytes header(4), payload(p.payload.begin(), p.payload.begin() + static_cast<std::ptrdiff_t>(p.count));
    for (int i = 0; i < 4; ++i) header[i] = static_cast<std::uint8_t>(p.header >> (8 * i));
    return hexText(header) + " | " + hexText(payload);
}

std::vector<std::string> drainWire(PacketQueue& queue)
{
    std::vector<std::string> packets;
    while (auto p = queue.dequeue()) packets.push_back(wire(**p));
    return packets;
}

// A packet as the link delivers it. The pool's next buffer is first soiled with 0xEE
// bytes, so that a decoder reading past the payload would show it.
PacketBufferPtr linkPacket(std::uint32_t header, const Bytes& payload)
{
    {
        auto soiled = Tolvane::getEmptyPacketBuffer();
        soiled->payload.fill(0xEE);
    }
    auto p = Tolvane::getEmptyPacketBuffer();
    p->header = header | static_cast<std::uint32_t>(payload.size() - 1);
    if ((header & 0xC000) == 0x4000) p->header |= static_cast<std::uint32_t>(payload.size() - 1) << 16;
    for (auto b : payload) p->push_back(b, 1);
    return p;
}

// Where a test hands a driver its replies, as the board's link does.
using Deliver = std::function<void(PacketBufferPtr)>;
template <class Driver>
Deliver deliverTo(Driver& driver)
{
    return [&driver](PacketBufferPtr packet) { driver.deliverReply(std::move(packet)); };
}

// An I2C read reply of module 1: slave address, tag, then the data.
PacketBufferPtr reply(std::uint32_t slave, std::uint32_t tag, const Bytes& data)
{
    Bytes payload;
    for (int i = 0; i < 4; ++i) payload.push_back(static_cast<std::uint8_t>(slave >> (8 * i)));
    for (int i = 0; i < 4; ++i) payload.push_back(static_cast<std::uint8_t>(tag >> (8 * i)));
    payload.insert(payload.end(), data.begin(), data.end());
    return linkPacket(0x0E004100, payload);
}

// The I2C transfers a driver asks of its master, as text; a read's tag by the driver's own
// 16 bits, which its replies are decoded by. The whole tags are kept, in order, for replies.
struct Recorder : tolvane::MasterSlaveInterface {
    std::mutex mutex;
    std::vector<std::string> log;
    std::vector<std::uint32_t> tags;
    void write(int slave, const std::vector<std::uint8_t>& bytes) override
    {
        char head[16];
        std::snprintf(head, sizeof head, "W %02X: ", slave);
        std::lock_guard lock(mutex);
        log.push_back(head + hexText(bytes));
    }
    void issueRead(int slave, int count, int tag) override
    {
        char text[48];
        std::snprintf(text, sizeof text, "R %02X: %d, tag %04X", slave, count, static_cast<unsigned>(tag) & 0xFFFF);
        std::lock_guard lock(mutex);
        log.push_back(text);
        tags.push_back(static_cast<std::uint32_t>(tag));
    }
    std::vector<std::string> take() { return std::exchange(log, {}); }
    // The reply of the n-th read request, as the board sends it, or with other low 16 bits.
    PacketBufferPtr echo(std::uint32_t slave, std::size_t n, const Bytes& data, int own = -1) const
    {
        const std::uint32_t tag = tags.at(n);
        return reply(slave, own < 0 ? tag : (tag & 0xFFFF0000u) | static_cast<std::uint32_t>(own), data);
    }
};

using Log = std::vector<std::string>;

} // namespace

// ---- I2C master ----

TEST(I2cMaster, MakesTheRouteWriteReadAndConfigurationPackets)
{
    PacketQueue out;
    tolvane::modules::i2c::I2cMaster master(1, out);
    EXPECT_EQ(drainWire(out), Log{"01 81 00 00 | 40 00"}) << "header 0x00008101";

    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { master.write(0x40, {0x05, 0x7F, 0xFF}); }, "06 41 06 0E | 40 00 00 00 05 7F FF"},
        {[&] { master.write(0x41, {}); }, "03 41 03 0E | 41 00 00 00"},
        {[&] { master.issueRead(0x44, 2, 0x0201); }, "0B 41 0B 00 | 00 00 44 00 00 00 02 00 01 02 00 00"},
        {[&] { master.issueRead(0x48, 248, -1); }, "0B 41 0B 00 | 00 00 48 00 00 00 F8 00 FF FF FF FF"},
        {[&] { master.writeConfig(0x1234, 0xABCD); }, "03 C1 00 00 | 34 12 CD AB"},
    };
    for (const auto& [action, expected] : cases) {
        action();
        EXPECT_EQ(drainWire(out), Log{expected});
    }

    // The padding of a finished packet is zero: the write above ends in one pad byte.
    master.write(0x40, {0x05, 0x7F, 0xFF});
    auto p = out.dequeue();
    EXPECT_EQ((*p)->payload[7], 0);
}

TEST(I2cMaster, RefusesWhatWouldReachAnotherSlaveOrOverflowAPacket)
{
    PacketQueue out;
    EXPECT_THROW(tolvane::modules::i2c::I2cMaster(64, out), std::out_of_range);
    EXPECT_TRUE(out.empty());
    tolvane::modules::i2c::I2cMaster master(1, out);
    out.clear();

    const std::vector<std::function<void()>> refused = {
        [&] { master.write(-1, {1}); },
        [&] { master.write(128, {1}); },
        [&] { master.write(0x40, std::vector<std::uint8_t>(253)); },
        [&] { master.issueRead(0x40, 0, 1); },
        [&] { master.issueRead(0x40, 249, 1); },
        [&] { master.issueRead(300, 2, 1); },
    };
    for (const auto& action : refused) EXPECT_THROW(action(), std::invalid_argument);
    EXPECT_TRUE(out.empty()) << "nothing is queued for a refused transfer";
    master.write(0x7F, std::vector<std::uint8_t>(252, 0xAB));
    EXPECT_EQ((*out.dequeue())->count, 256u);
}

TEST(LinkPacketDispatcher, RoutesRepliesBySlaveAndReturnsEverythingElseToThePool)
{
    tolvane::LinkPacketDispatcher dispatcher;
    PacketQueue first, second;
    dispatcher.setDispatchEntry(0x40, [&](PacketBufferPtr p) { first.enqueue(std::move(p)); });
    dispatcher.setDispatchEntry(0x40, [&](PacketBufferPtr p) { second.enqueue(std::move(p)); });
    EXPECT_THROW(dispatcher.setDispatchEntry(0x41, nullptr), std::runtime_error);
    try {
        dispatcher.setDispatchEntry(0x41, {});
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Argument f must be a valid function!");
    }

    const auto before = buffersOut();
    EXPECT_TRUE(dispatcher.dispatch(reply(0x40, 7, {1, 2})));
    EXPECT_TRUE(first.empty()) << "the second registration replaced the first";
    EXPECT_EQ(second.size(), 1u);

    std::vector<std::pair<std::string, PacketBufferPtr>> dropped;
    dropped.emplace_back("a reply for a slave without handler", reply(0x41, 7, {1, 2}));
    dropped.emplace_back("another extension code of the module", linkPacket(0x0D004100, Bytes{0x40, 0, 0, 0, 7}));
    dropped.emplace_back("a raw packet", linkPacket(0x00000100, Bytes{0x40, 0, 0, 0}));
    dropped.emplace_back("a reply too short to name its slave", linkPacket(0x0E004100, Bytes{0x40, 0, 0}));
    for (auto& [what, packet] : dropped) EXPECT_FALSE(dispatcher.dispatch(std::move(packet))) << what;
    EXPECT_EQ(dispatcher.droppedPackets(), 4u);
    EXPECT_EQ(buffersOut(), before + 1) << "only the routed reply is still out of the pool";
}

TEST(I2cMaster, PassesItsRepliesThroughItsLinkDispatcher)
{
    PacketQueue out;
    tolvane::modules::i2c::I2cMaster master(1, out);
    tolvane::monitor::ina226::Ina226 monitor(0x40, master);
    master.getLinkDispatcher().setDispatchEntry(0x40, deliverTo(monitor));
    monitor.issueReadBusVoltage();
    // The board echoes the tag of the request, the last packet queued: after the slave and the count.
    std::uint32_t tag = 0;
    while (auto p = out.dequeue()) tag = tolvane::littleEndian32((*p)->payload.data() + 8);
    master.dispatch(reply(0x40, tag, {0x12, 0x34}));
    master.dispatch(reply(0x44, tag, {0x12, 0x34}));
    const auto events = monitor.read();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_DOUBLE_EQ(std::get<tolvane::monitor::ina226::BusVoltageValue>(events[0]).value, 4660 * 0.00125);
    EXPECT_EQ(master.getLinkDispatcher().droppedPackets(), 1u);
}

// ---- ADS1119 ----

namespace ads = tolvane::adc::ads1119;

TEST(Ads1119, MultiplexerCodesOfEveryPairTheChipCanSelectAndNoOther)
{
    struct Case {
        ads::ChannelPair pair;
        std::uint8_t code;
    };
    const std::vector<Case> cases = {
        {{0, 1, false, false}, 0}, {{2, 3, false, false}, 1}, {{1, 2, false, false}, 2},
        {{0, 7, true, false}, 3},  {{1, 2, true, false}, 4},  {{2, 1, true, false}, 5},
        {{3, 0, true, false}, 6},  {{9, -4, true, true}, 7},  {{1, 3, false, false}, 255},
        {{3, 2, false, false}, 255}, {{1, 0, false, false}, 255}, {{4, 1, true, false}, 255},
        {{-1, 1, true, false}, 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ads::channelPairToMuxSelTranslator(c.pair), c.code)
            << c.pair.p << "," << c.pair.n << "," << c.pair.singleEnded << "," << c.pair.bothToHalfVdd;

    // Back from a code: the pair that selects it, in its canonical form.
    const std::vector<std::tuple<int, int, bool, bool>> pairs = {
        {0, 1, false, false}, {2, 3, false, false}, {1, 2, false, false}, {0, 1, true, false},
        {1, 1, true, false},  {2, 1, true, false},  {3, 1, true, false},  {0, 1, false, true}};
    for (std::uint8_t code = 0; code < 8; ++code) {
        const auto pair = ads::muxSelToChannelPairTranslator(code);
        EXPECT_EQ(std::tuple(pair.p, pair.n, pair.singleEnded, pair.bothToHalfVdd), pairs[code]) << int(code);
        EXPECT_EQ(ads::channelPairToMuxSelTranslator(pair), code);
    }
    const auto outside = ads::muxSelToChannelPairTranslator(200);
    EXPECT_EQ(std::tuple(outside.p, outside.n, outside.singleEnded, outside.bothToHalfVdd),
              std::tuple(0, 1, false, false));
}

TEST(Ads1119, CommandsConfigurationAndReadRequests)
{
    Recorder bus;
    ads::Ads1119 adc(0x4E, bus);
    EXPECT_TRUE(bus.log.empty()) << "making the driver sends nothing";

    ads::Configuration c;
    c.dataRate = 3;
    c.gain4 = true;
    c.inputMuxSel = 3;
    adc.configure(c);
    EXPECT_EQ(bus.take(), Log{"W 4E: 40 7C"});
    adc.configure({false, true, 2, false, 3});
    EXPECT_EQ(bus.take(), Log{"W 4E: 40 6A"});
    adc.configure({true, true, 0xFF, true, 0xFF});
    EXPECT_EQ(bus.take(), Log{"W 4E: 40 FF"}) << "only the field's bits reach the register";

    adc.configure({false, false, 1, false, 0});
    adc.setChannelConfiguration({3, 0, true, false});
    EXPECT_EQ(bus.take(), (Log{"W 4E: 40 04", "W 4E: 40 C4"})) << "code 6 joins the remembered configuration";
    EXPECT_EQ(adc.getCurConfig().inputMuxSel, 6);
    EXPECT_EQ(adc.getCurConfig().dataRate, 1);

    const std::vector<std::pair<std::function<void()>, Log>> cases = {
        {[&] { adc.startConversion(); }, {"W 4E: 08"}},
        {[&] { adc.powerDown(); }, {"W 4E: 02"}},
        {[&] { adc.issueReadData(); }, {"W 4E: 10", "R 4E: 2, tag 0610"}},
        {[&] { adc.issueReadRegister(0); }, {"W 4E: 20", "R 4E: 1, tag 0020"}},
        {[&] { adc.issueReadRegister(1); }, {"W 4E: 24", "R 4E: 1, tag 0120"}},
        {[&] { adc.reset(); }, {"W 4E: 06"}},
        {[&] { adc.issueReadData(); }, {"W 4E: 10", "R 4E: 2, tag 0010"}}, // reset forgot code 6
    };
    for (const auto& [action, expected] : cases) {
        action();
        EXPECT_EQ(bus.take(), expected);
    }
    EXPECT_THROW(adc.issueReadRegister(2), std::invalid_argument) << "no register 2, rather than register 0";
    EXPECT_TRUE(bus.log.empty());

    // A code beyond the field: the tag names what the chip was set to.
    adc.getCurConfig().inputMuxSel = 0x0B;
    adc.issueReadData();
    EXPECT_EQ(bus.take(), (Log{"W 4E: 10", "R 4E: 2, tag 0310"}));
    // Above the driver's own bits, each request carries a number of its own.
    std::vector<std::uint32_t> numbers;
    for (const auto tag : bus.tags) numbers.push_back(tag >> 16);
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
}

TEST(Ads1119, APairTheChipCannotSelectIsReportedAndNothingIsSent)
{
    Recorder bus;
    ads::Ads1119 adc(0x4E, bus);
    adc.configure({false, true, 2, false, 1});
    bus.take();
    testing::internal::CaptureStderr();
    adc.setChannelConfiguration({1, 3, false, false});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Adc (address: 4e) wrong channel configuration: P channel = 1 , N channel = 3 , Single ended = 0 , "
              "Both to half vdd = 0; Aborting channel configuration!\n");
    EXPECT_TRUE(bus.log.empty());
    EXPECT_EQ(adc.getCurConfig().inputMuxSel, 1) << "the configuration stays";
}

TEST(Ads1119, DecodesTheRepliesOfItsReadsInRequestOrderAndDropsShortOnes)
{
    Recorder bus;
    ads::Ads1119 adc(0x4E, bus);
    adc.configure({false, true, 0, false, 3});
    // Data, register 1, data, register 0, data, data: replied to in another order.
    for (const int reg : {-1, 1, -1, 0, -1, -1})
        reg < 0 ? adc.issueReadData() : adc.issueReadRegister(static_cast<std::uint8_t>(reg));
    const auto before = buffersOut();
    const auto q = deliverTo(adc);
    q(bus.echo(0x4E, 5, {0x80, 0x01}, 0xFF10)); // a code past the field: the default pair
    q(bus.echo(0x4E, 1, {0x5A}));
    q(bus.echo(0x4E, 2, {0xAB}));               // short: one byte of a sample
    q(bus.echo(0x4E, 0, {0x12, 0x34}));
    q(bus.echo(0x4E, 3, {}));                   // short: no register byte
    q(bus.echo(0x4E, 4, {1, 2}, 0x0030));       // of no kind this driver asks for
    q(linkPacket(0x00000100, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10})); // no reply at all

    const auto events = adc.read();
    ASSERT_EQ(events.size(), 3u);
    const auto& sample = std::get<ads::Sample>(events[0]);
    EXPECT_EQ(std::tuple(sample.address.p, sample.address.n, sample.address.singleEnded, sample.address.bothToHalfVdd),
              std::tuple(0, 1, true, false));
    EXPECT_EQ(sample.value, 0x1234) << "most significant byte first";
    const auto& reg = std::get<ads::RegisterValue>(events[1]);
    EXPECT_EQ(std::pair(int(reg.address), int(reg.value)), std::pair(1, 0x5A));
    const auto& other = std::get<ads::Sample>(events[2]);
    EXPECT_EQ(std::tuple(other.address.p, other.address.singleEnded, other.value), std::tuple(0, false, 0x8001));
    EXPECT_EQ(adc.shortReplies(), 2u);
    EXPECT_EQ(adc.discardedReplies(), 2u);
    EXPECT_EQ(buffersOut(), before) << "every packet is back";
    EXPECT_TRUE(adc.read().empty());
}

// ---- DAC7678 ----

namespace dac = tolvane::dac::dac7678;

TEST(Dac7678, CommandBytesAndLeftAlignedCodes)
{
    Recorder bus;
    dac::Dac7678 chip(0x48, bus);
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { chip.reset(); }, "W 48: 70 00 00"},
        {[&] { chip.writeRegister(0xA5, 0x1234); }, "W 48: A5 12 34"},
        {[&] { chip.writeChannel(2, 0x800); }, "W 48: 02 80 00"},
        {[&] { chip.writeAllChannels(0xFFF); }, "W 48: 0F FF F0"},
        {[&] { chip.updateChannel(7); }, "W 48: 17 00 00"},
        {[&] { chip.updateAllChannels(); }, "W 48: 1F 00 00"},
        {[&] { chip.writeSingleChannelAndUpdate(2, 0xFFF); }, "W 48: 32 FF F0"},
        {[&] { chip.writeAllChannelsAndUpdate(0x123); }, "W 48: 3F 12 30"},
        {[&] { chip.writeSingleChannelAndUpdateAll(5, 1); }, "W 48: 25 00 10"},
        {[&] { chip.setInternalReferenceEnable(true); }, "W 48: 80 00 10"},
        {[&] { chip.setInternalReferenceEnable(false); }, "W 48: 80 00 00"},
        {[&] { chip.issueReadRegister(0x32); }, "R 48: 2, tag 0032"},
    };
    for (const auto& [action, expected] : cases) {
        action();
        EXPECT_EQ(bus.take(), Log{expected});
    }
}

TEST(Dac7678, RefusesChannelsAndCodesTheChipDoesNotHave)
{
    Recorder bus;
    dac::Dac7678 chip(0x48, bus);
    const std::vector<std::function<void()>> refused = {
        [&] { chip.writeChannel(8, 1); },
        [&] { chip.writeChannel(0, 4096); },
        [&] { chip.writeAllChannels(0xFFFF); },
        [&] { chip.updateChannel(15); }, // would update every channel
        [&] { chip.writeSingleChannelAndUpdate(8, 0); },
        [&] { chip.writeAllChannelsAndUpdate(4096); },
        [&] { chip.writeSingleChannelAndUpdateAll(0, 5000); },
    };
    for (const auto& action : refused) EXPECT_THROW(action(), std::invalid_argument);
    EXPECT_TRUE(bus.log.empty());
}

TEST(Dac7678, DecodesRegisterRepliesAndDropsShortOnes)
{
    Recorder bus;
    dac::Dac7678 chip(0x48, bus);
    for (const std::uint8_t command : {0x32, 0x10, 0x80}) chip.issueReadRegister(command);
    deliverTo(chip)(bus.echo(0x48, 2, {0x00, 0x10}, 0x0180)); // the command is the low byte
    deliverTo(chip)(bus.echo(0x48, 0, {0xFF, 0xF0}));
    deliverTo(chip)(bus.echo(0x48, 1, {0xFF}));
    deliverTo(chip)(linkPacket(0x0E004100, Bytes{0x48, 0, 0, 0, 0x10})); // too short for a tag
    const auto values = chip.read();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(std::pair(int(values[0].address), int(values[0].value)), std::pair(0x32, 0xFFF0));
    EXPECT_EQ(std::pair(int(values[1].address), int(values[1].value)), std::pair(0x80, 0x0010));
    EXPECT_EQ(chip.shortReplies(), 1u);
    EXPECT_EQ(chip.discardedReplies(), 1u) << "a packet too short to be a reply";
}

// ---- INA226 ----

namespace ina = tolvane::monitor::ina226;

TEST(Ina226, ConfigurationAndReadRequests)
{
    Recorder bus;
    ina::Ina226 monitor(0x41, bus);
    EXPECT_EQ(ina::configToRegisterTranslator(monitor.currentConfiguration()), 0x0127) << "the chip's default";
    const std::vector<std::pair<std::function<void()>, Log>> cases = {
        {[&] { monitor.configure({7, 0, 0, 1}); }, {"W 41: 00 02 07"}},
        {[&] { monitor.configure({0xFF, 0xFF, 0xFF, 0xFF}); }, {"W 41: 00 0F FF"}},
        {[&] { monitor.powerDown(); }, {"W 41: 00 0F F8"}},
        {[&] { monitor.powerUp(); }, {"W 41: 00 0F FF"}},
        {[&] { monitor.reset(); }, {"W 41: 00 80 00"}},
        {[&] { monitor.powerDown(); }, {"W 41: 00 01 20"}}, // from the default again
        {[&] { monitor.writeRegister(6, 0x8001); }, {"W 41: 06 80 01"}},
        {[&] { monitor.issueReadRegister(0xFE); }, {"W 41: FE", "R 41: 2, tag FE00"}},
        {[&] { monitor.issueReadShuntVoltage(); }, {"W 41: 01", "R 41: 2, tag 0001"}},
        {[&] { monitor.issueReadBusVoltage(); }, {"W 41: 02", "R 41: 2, tag 0101"}},
        {[&] { monitor.issueReadCurrent(); }, {"W 41: 04", "R 41: 2, tag 0201"}},
        {[&] { monitor.issueReadPower(); }, {"W 41: 03", "R 41: 2, tag 0301"}},
    };
    for (const auto& [action, expected] : cases) {
        action();
        EXPECT_EQ(bus.take(), expected);
    }
}

TEST(Ina226, CalibrationWritesTheRegisterAndTheStepItReallyGives)
{
    Recorder bus;
    ina::Ina226 monitor(0x40, bus);
    EXPECT_EQ(monitor.getCurrentMeasurementAccuracy(), 0.0);

    EXPECT_NEAR(monitor.calibrateForMaximumAccuracy(0.002), 2.5601, 1e-4);
    EXPECT_EQ(bus.take(), Log{"W 40: 05 7F FF"});
    EXPECT_NEAR(monitor.getCurrentMeasurementAccuracy(), 78.127e-6, 1e-9);

    monitor.calibrate(2.0, 0.002);
    EXPECT_EQ(bus.take(), Log{"W 40: 05 A3 D7"}) << "41943";
    EXPECT_DOUBLE_EQ(monitor.getCurrentMeasurementAccuracy(), 0.00512 / 41943 / 0.002);

    monitor.calibrate(1.0, 0.1);
    EXPECT_EQ(bus.take(), Log{"W 40: 05 06 8E"}) << "1678";
    EXPECT_DOUBLE_EQ(monitor.getCurrentMeasurementAccuracy(), 3.0512514898688917e-05);
    EXPECT_DOUBLE_EQ(monitor.getPowerMeasurementAccuracy(), 0.0007628128724672229);

    testing::internal::CaptureStderr();
    monitor.calibrate(0.001, 0.002);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Max expected current lower than ina226 accuracy, try to increase it or also increase rShunt to increase "
              "accuracy\n");
    EXPECT_TRUE(bus.log.empty()) << "a calibration past the register is not written";
    EXPECT_DOUBLE_EQ(monitor.getCurrentMeasurementAccuracy(), 0.001 / 32768);
}

TEST(Ina226, RefusesCalibrationsOfNoPositiveCurrentOrShunt)
{
    Recorder bus;
    ina::Ina226 monitor(0x40, bus);
    monitor.calibrate(1.0, 0.1);
    bus.take();
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, double>> refused = {
        {0, 0.1}, {-1, 0.1}, {nan, 0.1}, {inf, 0.1}, {1, 0}, {1, -0.1}, {1, nan},
        {1e9, 1.0}, // rounds to a calibration of 0: every current would read 0
    };
    for (const auto& [current, shunt] : refused)
        EXPECT_THROW(monitor.calibrate(current, shunt), std::invalid_argument) << current << " A, " << shunt << " ohm";
    for (const double shunt : {0.0, -1.0, nan, inf})
        EXPECT_THROW(monitor.calibrateForMaximumAccuracy(shunt), std::invalid_argument) << shunt;
    EXPECT_TRUE(bus.log.empty());
    EXPECT_DOUBLE_EQ(monitor.getCurrentMeasurementAccuracy(), 0.00512 / 1678 / 0.1) << "the last calibration holds";
}

TEST(Ina226, ConvertsRepliesWithTheStepInForceAndDropsShortOnes)
{
    Recorder bus;
    ina::Ina226 monitor(0x40, bus);
    const auto q = deliverTo(monitor);
    monitor.issueReadCurrent();
    q(bus.echo(0x40, 0, {0x10, 0x00}));
    EXPECT_EQ(std::get<ina::CurrentValue>(monitor.read().at(0)).value, 0.0) << "read before any calibration";

    const std::vector<std::function<void()>> reads = {
        [&] { monitor.issueReadCurrent(); },      [&] { monitor.issueReadBusVoltage(); },
        [&] { monitor.issueReadShuntVoltage(); }, [&] { monitor.issueReadCurrent(); },
        [&] { monitor.issueReadPower(); },        [&] { monitor.issueReadSample(7, 4); }, // any other kind: a current
        [&] { monitor.issueReadRegister(5); },    [&] { monitor.issueReadBusVoltage(); },
        [&] { monitor.issueReadBusVoltage(); },
    };
    for (const auto& read : reads) read();
    const std::vector<Bytes> data = {{0x10, 0x00}, {0x12, 0x34}, {0xFF, 0xFF}, {0xFF, 0xFE}, {0x00, 0x64},
                                     {0x00, 0x02}, {0x06, 0x8E}, {0x12}, {0x12, 0x34}};
    monitor.calibrate(1.0, 0.1);
    const double lsb = monitor.getCurrentMeasurementAccuracy();
    // Replied to last first; the last of them with a kind of no request of this driver.
    for (std::size_t n = reads.size(); n-- > 0;)
        q(n + 1 == reads.size() ? bus.echo(0x40, n + 1, data[n], 0x0102) : bus.echo(0x40, n + 1, data[n]));

    const auto events = monitor.read();
    ASSERT_EQ(events.size(), 7u);
    EXPECT_DOUBLE_EQ(std::get<ina::CurrentValue>(events[0]).value, 0x1000 * lsb) << "with the step in force at the read";
    EXPECT_DOUBLE_EQ(std::get<ina::BusVoltageValue>(events[1]).value, 5.825);
    EXPECT_DOUBLE_EQ(std::get<ina::ShuntVoltageValue>(events[2]).value, -2.5e-6);
    EXPECT_DOUBLE_EQ(std::get<ina::CurrentValue>(events[3]).value, -2 * lsb);
    EXPECT_DOUBLE_EQ(std::get<ina::PowerValue>(events[4]).value, 100 * lsb * 25);
    EXPECT_DOUBLE_EQ(std::get<ina::CurrentValue>(events[5]).value, 2 * lsb);
    const auto& reg = std::get<ina::RegisterValue>(events[6]);
    EXPECT_EQ(std::pair(int(reg.address), int(reg.value)), std::pair(5, 1678));
    EXPECT_EQ(monitor.shortReplies(), 1u);
    EXPECT_EQ(monitor.discardedReplies(), 1u);
}

// ---- Cluster and ATIS monitor modules ----

namespace ev = tolvane::modules::events;

TEST(MonitorModules, RoutePacketsAndCommands)
{
    PacketQueue out;
    tolvane::modules::cluster::Cluster cluster(3, out);
    EXPECT_EQ(drainWire(out), Log{"01 83 00 00 | 40 00"});
    tolvane::modules::atismodule::AtisModule atis(4, out);
    EXPECT_EQ(drainWire(out), Log{"03 84 00 00 | 40 00 01 01"});

    cluster.start(0x00020001, 0, 0, 0, 0, 0x0000FFFF);
    cluster.sendEvent(0x11223344, 0x55667788);
    cluster.sendConfig(0x0102, 0xA0B0);
    atis.sendConfig(7, 9);
    EXPECT_EQ(drainWire(out),
              (Log{"2F C3 00 00 | 00 00 01 00 01 00 02 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00 06 00 00 "
                   "00 07 00 00 00 08 00 00 00 09 00 00 00 0A 00 FF FF 0B 00 00 00",
                   "07 03 00 00 | 44 33 22 11 88 77 66 55", "03 C3 00 00 | 02 01 B0 A0", "03 C4 00 00 | 07 00 09 00"}));
    EXPECT_THROW(tolvane::modules::cluster::Cluster(64, out), std::out_of_range);
    EXPECT_THROW(tolvane::modules::atismodule::AtisModule(-1, out), std::out_of_range);
    EXPECT_TRUE(out.empty());
}

TEST(MonitorModules, DecodeTheirWords)
{
    EXPECT_EQ(ev::decodeClusterEvent(0x0000006408507C03ull), (ev::ClusterEvent{1, 3, 31, 100}))
        << "bits 20 and 22 carry nothing";
    EXPECT_EQ(ev::decodeClusterEvent(0xFFFFFFFFFFFFFFFFull), (ev::ClusterEvent{31, 1023, 1023, 0xFFFFFFFF}));
    EXPECT_EQ(ev::decodeAtisEvent(0x000FFFFF), (ev::AtisEvent{1, 1023, 1022}));
    EXPECT_EQ(ev::decodeAtisEvent(0xFFF00000), (ev::AtisEvent{0, 0, 0}));
    EXPECT_EQ(ev::decodeAtisEvent(0x00000C03), (ev::AtisEvent{1, 0x201, 2}));
}

// Each module decodes its own raw packets only, whole words only: the bytes past a
// packet's payload are never read (they belong to whatever the buffer held before).
TEST(MonitorModules, EachReadsOnlyItsOwnRawPacketsAndWholeWords)
{
    PacketQueue out;
    tolvane::modules::cluster::Cluster cluster(3, out);
    auto& shared = cluster.inbox();
    const Bytes twelve = {0x03, 0x7C, 0x50, 0x08, 0x64, 0, 0, 0, 0x01, 0x02, 0x03, 0x04};
    shared.enqueue(linkPacket(0x00000300, twelve));
    shared.enqueue(linkPacket(0x00000400, twelve));           // the ATIS module's
    shared.enqueue(linkPacket(0x0E004300, twelve));           // extended
    shared.enqueue(linkPacket(0x00000300, Bytes{1, 2, 3}));   // less than a word
    const auto before = buffersOut();
    const auto events = cluster.read();
    EXPECT_EQ(events, (std::vector<ev::ClusterEvent>{{1, 3, 31, 100}})) << "12 bytes hold one 64-bit word";
    EXPECT_EQ(cluster.discardedPackets(), 2u);
    EXPECT_EQ(cluster.shortPackets(), 2u);
    EXPECT_EQ(buffersOut(), before - 4);

    tolvane::modules::atismodule::AtisModule atis(4, out);
    atis.inbox().enqueue(linkPacket(0x00000400, twelve));
    atis.inbox().enqueue(linkPacket(0x00000300, twelve));
    atis.inbox().enqueue(linkPacket(0x00000400, Bytes{0xFF, 0xFF, 0x0F, 0x00, 0xAA}));
    EXPECT_EQ(atis.read(), (std::vector<ev::AtisEvent>{ev::decodeAtisEvent(0x08507C03), ev::decodeAtisEvent(0x64),
                                                       ev::decodeAtisEvent(0x04030201), {1, 1023, 1022}}));
    EXPECT_EQ(atis.discardedPackets(), 1u);
    EXPECT_EQ(atis.shortPackets(), 1u);
    EXPECT_TRUE(cluster.read().empty());
}

// ---- Replies shared by concurrent callers ----

namespace {

// A bus whose chip answers before the read request's call returns, as a fast board does
// while the caller still waits for its packet to go out; `meanwhile` runs once the reply
// is there, where another caller's read may run.
struct PromptBus : tolvane::MasterSlaveInterface {
    Deliver replies;
    std::function<void()> meanwhile;
    void write(int, const std::vector<std::uint8_t>&) override {}
    void issueRead(int slave, int, int tag) override
    {
        replies(reply(static_cast<std::uint32_t>(slave), static_cast<std::uint32_t>(tag), {0x12, 0x34}));
        if (meanwhile) std::exchange(meanwhile, {})();
    }
};

// A driver as its callers see it: a request, and a read that answers how many replies it decoded.
struct Reader {
    const char* name;
    std::function<void()> issue;
    std::function<std::size_t()> read;
};

// The three drivers on one bus each, their replies waited for at most `timeout`.
struct Drivers {
    PromptBus adcBus, dacBus, monitorBus;
    ads::Ads1119 adc{0x4E, adcBus};
    dac::Dac7678 dac{0x48, dacBus};
    ina::Ina226 monitor{0x40, monitorBus};

    explicit Drivers(std::chrono::milliseconds timeout)
    {
        adcBus.replies = deliverTo(adc);
        dacBus.replies = deliverTo(dac);
        monitorBus.replies = deliverTo(monitor);
        adc.setReplyTimeout(timeout);
        dac.setReplyTimeout(timeout);
        monitor.setReplyTimeout(timeout);
    }
    std::vector<std::pair<Reader, PromptBus*>> readers()
    {
        return {{{"ADS1119", [this] { adc.issueReadData(); }, [this] { return adc.read().size(); }}, &adcBus},
                {{"DAC7678", [this] { dac.issueReadRegister(0x10); }, [this] { return dac.read().size(); }}, &dacBus},
                {{"INA226", [this] { monitor.issueReadBusVoltage(); }, [this] { return monitor.read().size(); }},
                 &monitorBus}};
    }
};

} // namespace

// A reply that another caller's read took before the request's call returned is no longer
// awaited: the request was noted before it left, so the read that began meanwhile claimed it.
TEST(I2cReplies, AReplyAnotherCallerTookBeforeTheRequestReturnedIsNotAwaitedAgain)
{
    Drivers drivers(std::chrono::milliseconds(50));
    for (auto& [driver, bus] : drivers.readers()) {
        SCOPED_TRACE(driver.name);
        std::size_t takenMeanwhile = 0;
        bus->meanwhile = [&, read = driver.read] { takenMeanwhile = read(); };
        driver.issue();
        EXPECT_EQ(takenMeanwhile, 1u) << "the other caller's read had the reply";
        std::size_t taken = 99;
        EXPECT_NO_THROW(taken = driver.read()) << "waited for a reply that had come and gone";
        EXPECT_EQ(taken, 0u);
    }
}

// Callers on several threads, each asking and reading, with the replies coming from the
// link's thread: every reply is read by somebody, no read waits for a reply that another
// took, and none is still awaited at the end.
TEST(I2cReplies, ConcurrentCallersReadEveryReplyAndNoneWaitsInVain)
{
    constexpr int callers = 4;
    constexpr int rounds = 5000;
    struct LinkBus : tolvane::MasterSlaveInterface {
        Deliver replies;
        PacketQueue requests; // answered by the link's thread
        void write(int, const std::vector<std::uint8_t>&) override {}
        void issueRead(int slave, int, int tag) override
        {
            requests.enqueue(reply(static_cast<std::uint32_t>(slave), static_cast<std::uint32_t>(tag), {0x12, 0x34}));
        }
    } bus;
    ads::Ads1119 adc(0x4E, bus);
    bus.replies = deliverTo(adc);
    adc.setReplyTimeout(std::chrono::seconds(5)); // only a read that waits in vain takes this long
    std::atomic<bool> running{true};
    std::thread link([&] {
        while (running.load() || !bus.requests.empty())
            if (auto request = bus.requests.dequeue()) bus.replies(std::move(*request));
            else bus.requests.awaitWaiting(1, std::chrono::milliseconds(10));
    });
    std::atomic<std::size_t> read{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < callers; ++c)
        threads.emplace_back([&] {
            try {
                for (int r = 0; r < rounds; ++r) {
                    adc.issueReadData();
                    read += adc.read().size();
                }
            } catch (const std::exception&) {
                ++failures;
            }
        });
    for (auto& t : threads) t.join();
    running = false;
    link.join();
    read += adc.read().size();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_EQ(read.load(), std::size_t{callers * rounds});
    EXPECT_EQ(adc.replyInbox().awaited(), 0u);
}

namespace {

// A bus whose chip answers when the test says so, as a board whose answers come late.
struct HeldBus : tolvane::MasterSlaveInterface {
    Deliver replies;
    std::mutex mutex;
    std::vector<std::pair<int, int>> requests; // slave and tag, in order
    void write(int, const std::vector<std::uint8_t>&) override {}
    void issueRead(int slave, int, int tag) override
    {
        std::lock_guard lock(mutex);
        requests.emplace_back(slave, tag);
    }
    // The chip's answer to the n-th request: a 16-bit value.
    void answer(std::size_t n, std::uint16_t value)
    {
        std::pair<int, int> request;
        {
            std::lock_guard lock(mutex);
            request = requests.at(n);
        }
        replies(reply(static_cast<std::uint32_t>(request.first), static_cast<std::uint32_t>(request.second),
                               {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}));
    }
};

// A driver as its callers see it: a request, and a read that answers the values it decoded.
struct HeldReader {
    const char* name;
    std::function<void()> issue;
    std::function<std::vector<int>()> read;
    std::function<void(std::chrono::milliseconds)> setTimeout;
    std::function<std::uint64_t()> discarded;
    HeldBus* bus;
};

// The three drivers, each on a bus of its own that holds the chip's answers.
struct HeldDrivers {
    HeldBus adcBus, dacBus, monitorBus;
    ads::Ads1119 adc{0x4E, adcBus};
    dac::Dac7678 dac{0x48, dacBus};
    ina::Ina226 monitor{0x40, monitorBus};

    explicit HeldDrivers(std::chrono::milliseconds timeout)
    {
        adcBus.replies = deliverTo(adc);
        dacBus.replies = deliverTo(dac);
        monitorBus.replies = deliverTo(monitor);
        for (auto& reader : readers()) reader.setTimeout(timeout);
    }
    std::vector<HeldReader> readers()
    {
        return {{"ADS1119", [this] { adc.issueReadData(); },
                 [this] {
                     std::vector<int> values;
                     for (const auto& event : adc.read()) values.push_back(std::get<ads::Sample>(event).value);
                     return values;
                 },
                 [this](std::chrono::milliseconds t) { adc.setReplyTimeout(t); },
                 [this] { return adc.discardedReplies(); }, &adcBus},
                {"DAC7678", [this] { dac.issueReadRegister(0x10); },
                 [this] {
                     std::vector<int> values;
                     for (const auto& value : dac.read()) values.push_back(value.value);
                     return values;
                 },
                 [this](std::chrono::milliseconds t) { dac.setReplyTimeout(t); },
                 [this] { return dac.discardedReplies(); }, &dacBus},
                {"INA226", [this] { monitor.issueReadRegister(2); },
                 [this] {
                     std::vector<int> values;
                     for (const auto& event : monitor.read())
                         values.push_back(std::get<ina::RegisterValue>(event).value);
                     return values;
                 },
                 [this](std::chrono::milliseconds t) { monitor.setReplyTimeout(t); },
                 [this] { return monitor.discardedReplies(); }, &monitorBus}};
    }
};


// "N of M replies did not come" of a read's failure: (N, M).
std::pair<int, int> missingOf(const std::string& failure)
{
    int missing = 0, asked = 0;
    const auto colon = failure.find(": ");
    if (colon == std::string::npos || std::sscanf(failure.c_str() + colon + 2, "%d of %d", &missing, &asked) != 2)
        return {-1, -1};
    return {missing, asked};
}

} // namespace

// A read that gives up gives up its requests: a reply that comes later, whenever it comes,
// is read by no later read, and every later read returns the value of its own request.
TEST(I2cReplies, AReplyThatComesAfterItsReadGaveUpIsReadByNoLaterRead)
{
    enum class Late { beforeTheNextRequest, beforeTheNextReply, afterTheNextReply };
    for (const Late late : {Late::beforeTheNextRequest, Late::beforeTheNextReply, Late::afterTheNextReply}) {
        HeldDrivers drivers(std::chrono::milliseconds(20));
        for (auto& driver : drivers.readers()) {
            SCOPED_TRACE(std::string(driver.name) + ", late reply " + std::to_string(static_cast<int>(late)));
            driver.issue();
            EXPECT_NE(errorText<std::runtime_error>([&] { driver.read(); })
                          .find("1 of 1 replies did not come within 20 ms"),
                      std::string::npos);
            if (late == Late::beforeTheNextRequest) driver.bus->answer(0, 100);
            driver.issue();
            if (late == Late::beforeTheNextReply) driver.bus->answer(0, 100);
            driver.bus->answer(1, 200);
            if (late == Late::afterTheNextReply) driver.bus->answer(0, 100);
            driver.setTimeout(std::chrono::seconds(30)); // only a read that waits in vain takes this long
            EXPECT_EQ(driver.read(), std::vector<int>{200});
            driver.issue();
            driver.bus->answer(2, 300);
            EXPECT_EQ(driver.read(), std::vector<int>{300});
            EXPECT_EQ(driver.read(), std::vector<int>{});
            EXPECT_EQ(driver.discarded(), 1u);

            // Of three requests, one answered: the read raises, and what came goes with it.
            driver.setTimeout(std::chrono::milliseconds(20));
            for (int i = 0; i < 3; ++i) driver.issue();
            driver.bus->answer(4, 500);
            EXPECT_EQ(missingOf(errorText<std::runtime_error>([&] { driver.read(); })), std::pair(2, 3));
            driver.bus->answer(3, 400);
            driver.bus->answer(5, 600);
            driver.issue();
            driver.bus->answer(6, 700);
            driver.setTimeout(std::chrono::seconds(30));
            EXPECT_EQ(driver.read(), std::vector<int>{700});
            EXPECT_EQ(driver.discarded(), 4u);
        }
    }
}

// Two callers whose reads time out together give up each request once: neither later
// read returns without its own reply, nor with a reply given up.
TEST(I2cReplies, ReadsThatTimeOutTogetherGiveUpEachRequestOnce)
{
    HeldDrivers drivers(std::chrono::milliseconds(100));
    for (auto& driver : drivers.readers()) {
        SCOPED_TRACE(driver.name);
        std::latch issued(2);
        std::pair<int, int> given[2];
        std::vector<std::thread> callers;
        for (int c = 0; c < 2; ++c)
            callers.emplace_back([&, c] {
                driver.issue();
                issued.arrive_and_wait();
                const std::string text = errorText<std::runtime_error>([&] { driver.read(); }, "");
                given[c] = text.empty() ? std::pair(0, 0) : missingOf(text);
            });
        for (auto& caller : callers) caller.join();
        EXPECT_EQ(given[0].first + given[1].first, 2) << "the requests given up";
        EXPECT_EQ(given[0].second + given[1].second, 2) << "the requests the reads claimed";
        driver.bus->answer(0, 100);
        driver.bus->answer(1, 200);
        driver.issue();
        driver.bus->answer(2, 300);
        driver.setTimeout(std::chrono::seconds(30));
        EXPECT_EQ(driver.read(), std::vector<int>{300});
        EXPECT_EQ(driver.discarded(), 2u);
    }
}

// Callers of one ADS1119 on several threads: each read request follows its own command, and
// its tag names the multiplexer code the chip was last configured with.
TEST(Ads1119, EachCallersCommandAndReadRequestGoTogetherWithTheConfigurationInForce)
{
    Recorder bus;
    ads::Ads1119 adc(0x4E, bus);
    constexpr int rounds = 2000;
    std::vector<std::thread> callers;
    for (int c = 0; c < 2; ++c)
        callers.emplace_back([&, c] {
            for (int r = 0; r < rounds; ++r) {
                adc.setChannelConfiguration({c * 2 + r % 2, 1, true, false});
                if (r % 3 == 0) adc.issueReadRegister(static_cast<std::uint8_t>(c));
                else adc.issueReadData();
            }
        });
    for (auto& caller : callers) caller.join();
    const Log log = bus.take();
    int configured = -1, pairs = 0;
    std::string previous;
    for (const auto& line : log) {
        unsigned code = 0, count = 0, tag = 0;
        if (std::sscanf(line.c_str(), "W 4E: 40 %x", &code) == 1) {
            configured = static_cast<int>(code >> 5);
        } else if (std::sscanf(line.c_str(), "R 4E: %u, tag %x", &count, &tag) == 2) {
            const bool data = (tag & 0xFF) == 0x10;
            EXPECT_EQ(previous, data ? "W 4E: 10" : (tag >> 8) ? "W 4E: 24" : "W 4E: 20") << "request " << pairs;
            if (data) EXPECT_EQ(static_cast<int>(tag >> 8), configured) << "request " << pairs;
            ++pairs;
        }
        previous = line;
    }
    EXPECT_EQ(pairs, 2 * rounds);
}
