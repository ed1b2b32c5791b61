// The fennic dev kit on an emulated 0x5BC1 board (the FX3 board with its I2C chips and
// monitor modules, the emulated chip of the mirel design at module 2): discovery, the
// bring-up the chip and the monitors receive, the rails' readings, the monitor modules'
// own queues, the hand-stepped link, and a failed opening.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "BoardWrites.hpp"
#include "EmulatedFx3.hpp"
#include "InboxFlood.hpp"
#include "emulation/ChipRegistry.hpp"
#include "emulation/PluggedFx3Board.hpp"
#include "fennic/FennicDevKit.hpp"
#include "fennic/emulation/Chip.hpp"
#include "fxtree/FxTreeDevice.hpp"
#include "tolvane/ReplyInbox.hpp"

using fennicDevKit::FennicDevKit;
using fennic::emulated::Chip;
using testsupport::eventually;
using testsupport::PluggedFx3;

namespace {

// An emulated dev kit on the emulated bus.
struct EmulatedKit {
    PluggedFx3 plugged;
    std::shared_ptr<Chip> chip;

    explicit EmulatedKit(std::string serial = "FENNIC-1")
        : plugged(std::move(serial), 0x7E, Chip::ProductId),
          chip(emulation::installChipModule<Chip>(emulation::gpifOf(plugged.board)))
    {
    }
    device::DeviceInfo info() const
    {
        return device::DeviceInfo(plugged.board->serialNumber(), plugged.board->busNumber(),
                                  plugged.board->deviceAddress(), 0, fennicDevKit::FENNIC_BOARD_NAME);
    }
    std::shared_ptr<emulation::Ina226Model> monitor(std::uint32_t address) const
    {
        return plugged.board->i2cMaster().slaveAs<emulation::Ina226Model>(address);
    }
};

// Without init's pauses (about 1.6 s a board).
struct NoPauses : testing::Test {
    NoPauses() { FennicDevKit::setPauseScale(0); }
    ~NoPauses() override { FennicDevKit::setPauseScale(1); }
};

using FennicDiscovery = NoPauses;
using FennicKit = NoPauses;

// Measurements have no equality of their own: (alternative, channel, value).
using Reading = std::tuple<std::size_t, int, double>;
std::vector<Reading> readings(const std::vector<fennic::event::Measurement>& measurements)
{
    std::vector<Reading> out;
    for (const auto& m : measurements)
        std::visit([&](const auto& r) { out.emplace_back(m.index(), r.channel, r.value); }, m);
    return out;
}
constexpr std::size_t V = 0, I = 1, P = 2;

// The driver's current step for the fixed 2 mOhm shunt and the finest calibration.
constexpr double currentStep = 0.00512 / (32767 * 0.002);

void expectReadings(const std::vector<Reading>& got, const std::vector<Reading>& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(std::get<0>(got[i]), std::get<0>(expected[i])) << "reading " << i;
        EXPECT_EQ(std::get<1>(got[i]), std::get<1>(expected[i])) << "reading " << i;
        EXPECT_NEAR(std::get<2>(got[i]), std::get<2>(expected[i]), 1e-6 * std::abs(std::get<2>(expected[i])))
            << "reading " << i;
    }
}

TEST_F(FennicDiscovery, EveryBoardOfTheIdsIsAKitAndNothingIsOpened)
{
    EmulatedKit first("FENNIC-A");
    EmulatedKit second("FENNIC-B");
    PluggedFx3 motherBoard("MB-1", 4); // another product id
    const auto found = fennicDevKit::FennicDiscoverer().getDevices();
    ASSERT_EQ(found.size(), 2u);
    for (const auto& info : found) EXPECT_EQ(info.device_type_name, "FennicDevKit");
    EXPECT_EQ(found[0].serial_number, "FENNIC-A");
    EXPECT_EQ(found[1].serial_number, "FENNIC-B");
    EXPECT_EQ(found[1].usb_device_address, static_cast<std::uint32_t>(second.plugged.board->deviceAddress()));
    EXPECT_FALSE(first.plugged.board->claimed());
}

TEST_F(FennicKit, OpeningIsRefusedForABoardOfOtherIds)
{
    PluggedFx3 motherBoard("MB-1", 4);
    const device::DeviceInfo info(motherBoard.board->serialNumber(), motherBoard.board->busNumber(),
                                  motherBoard.board->deviceAddress(), 0, "FennicDevKit");
    EXPECT_THROW(FennicDevKit{info}, std::runtime_error);
    EXPECT_FALSE(motherBoard.board->claimed());
}

// The chip receives its route, the bring-up's register pairs and actions, then the
// kill-all-pixels words in packets of 42 words, in that order.
TEST_F(FennicKit, TheChipIsBroughtUpInOrderAndEveryPixelKilled)
{
    EmulatedKit emulated;
    FennicDevKit kit(emulated.info());
    const std::size_t expectedPackets = 1 + 8 + 2 + 391;
    ASSERT_TRUE(emulated.chip->awaitPackets(expectedPackets, std::chrono::seconds(30)));
    const auto packets = emulated.chip->packets();
    ASSERT_EQ(packets.size(), expectedPackets);

    EXPECT_EQ(emulated.chip->routeValues(), (std::vector<std::uint16_t>{64}));
    EXPECT_EQ(packets[0].header & 0xC000, 0x8000u);
    using Pair = std::pair<std::uint16_t, std::uint16_t>;
    EXPECT_EQ(emulated.chip->moduleRegisterWrites(),
              (std::vector<Pair>{{9, 31}, {9, 0}, {0xA001, 2}, {0x2000, 2}, {0x2001, 2}, {0x2002, 2}, {0x2003, 2},
                                 {2, 15}}));
    for (std::size_t i = 1; i <= 8; ++i) EXPECT_EQ(packets[i].header & 0xC000, 0xC000u) << "packet " << i;
    EXPECT_EQ(emulated.chip->actions(), (std::vector<std::uint16_t>{5, 2}));
    for (std::size_t i = 9; i <= 10; ++i) EXPECT_EQ(packets[i].header & 0xFF00C000, 0x4000u) << "packet " << i;
    for (std::size_t i = 11; i < expectedPackets; ++i) {
        EXPECT_EQ(packets[i].header & 0xC000, 0x4000u) << "packet " << i;
        EXPECT_EQ(packets[i].header >> 24, 1u) << "packet " << i;
        EXPECT_EQ(packets[i].payload.size(), i + 1 < expectedPackets ? 42u * 6 : 4u * 6) << "packet " << i;
    }
    EXPECT_EQ(emulated.chip->killedPixels(), 128u * 128u);
    EXPECT_EQ(emulated.chip->statistics().protocolErrors, 0u);

    // The other modules were routed too.
    EXPECT_EQ(emulated.plugged.board->i2cMaster().statistics().routes, 1u);
    EXPECT_FALSE(emulated.plugged.board->clusterMonitor().received().routeValues.empty());
    EXPECT_EQ(emulated.plugged.board->atisMonitor().received().routeValues, (std::vector<std::uint16_t>{64, 257}));
}

TEST_F(FennicKit, EachMonitorIsConfiguredAndCalibrated)
{
    EmulatedKit emulated;
    FennicDevKit kit(emulated.info());
    for (const std::uint32_t address : {0x40u, 0x41u, 0x44u}) {
        const auto monitor = emulated.monitor(address);
        ASSERT_TRUE(monitor) << address;
        ASSERT_TRUE(eventually([&] { return monitor->reg(5) == 0x7FFF; })) << address;
    }
    // Configuration 0x0207 before calibration 0x7FFF, the RAM rail's monitor first.
    using Write = std::pair<std::uint32_t, std::vector<std::uint8_t>>;
    std::vector<Write> written;
    for (const auto& t : emulated.plugged.board->i2cMaster().transfers())
        if (!t.read) written.emplace_back(t.address, t.bytes);
    std::vector<Write> expected;
    for (const std::uint32_t address : {0x40u, 0x41u, 0x44u}) {
        expected.push_back({address, {0x00, 0x02, 0x07}});
        expected.push_back({address, {0x05, 0x7F, 0xFF}});
    }
    EXPECT_EQ(written, expected);
}

// Readings come back by rail in channel order (RAM 0, logic 1, IO 4) whatever order they
// were asked for in, each once; with nothing asked for, none.
TEST_F(FennicKit, ReadMeasurementsByRailInChannelOrderEachOnce)
{
    EmulatedKit emulated;
    FennicDevKit kit(emulated.info());
    EXPECT_TRUE(kit.readMeasurements().empty());

    emulated.monitor(0x40)->setRegister(2, 960);    // 1.2 V
    emulated.monitor(0x41)->setRegister(4, 0xFF38); // -200 steps
    emulated.monitor(0x44)->setRegister(3, 1000);
    emulated.monitor(0x44)->setRegister(2, 2640);   // 3.3 V
    kit.measureIoPower();
    kit.measureLogicCurrent();
    kit.measureIoVoltage();
    kit.measureRamVoltage();
    expectReadings(readings(kit.readMeasurements()), {{V, 0, 1.2},
                                                      {I, 1, -200 * currentStep},
                                                      {P, 4, 1000 * 25 * currentStep},
                                                      {V, 4, 3.3}});
    EXPECT_TRUE(kit.readMeasurements().empty());

    kit.measureRamPower();
    kit.measureLogicVoltage();
    kit.measureIoCurrent();
    const auto got = readings(kit.readMeasurements());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ((std::vector<int>{std::get<1>(got[0]), std::get<1>(got[1]), std::get<1>(got[2])}),
              (std::vector<int>{0, 1, 4}));
    EXPECT_EQ((std::vector<std::size_t>{std::get<0>(got[0]), std::get<0>(got[1]), std::get<0>(got[2])}),
              (std::vector<std::size_t>{P, V, I}));
}

// A monitor gone silent makes the read fail naming it, within the reply time-out; the read
// gives up what it asked of the other monitors too, before and after the silent one, so
// that the next read has its own readings alone.
TEST_F(FennicKit, ASilentMonitorFailsTheReadNamingItAndLeavesNothingToTheNext)
{
    EmulatedKit emulated;
    FennicDevKit kit(emulated.info());
    kit.setReplyTimeout(std::chrono::milliseconds(200));
    emulated.plugged.board->i2cMaster().removeSlave(0x41);
    emulated.monitor(0x40)->setRegister(2, 960);  // 1.2 V
    emulated.monitor(0x44)->setRegister(3, 1000);
    kit.measureRamVoltage();
    kit.measureLogicPower();
    kit.measureIoPower();
    try {
        kit.readMeasurements();
        FAIL() << "a missing reading read as none";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("0x41"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(kit.readMeasurements().empty());
    emulated.monitor(0x44)->setRegister(3, 2000);
    kit.measureIoPower();
    expectReadings(readings(kit.readMeasurements()), {{P, 4, 2000 * 25 * currentStep}});
}

// A monitor silent for as many requests as may await replies, then answering again: its
// requests given up hold no place once the forget time has gone by since they left, and its
// readings come back, with the values it gives.
TEST_F(FennicKit, AMonitorSilentForEveryRequestItMayAwaitReadsAgainOnceItAnswers)
{
    EmulatedKit emulated;
    FennicDevKit kit(emulated.info());
    kit.setReplyTimeout(std::chrono::milliseconds(50));
    auto& i2c = emulated.plugged.board->i2cMaster();
    i2c.removeSlave(0x44);
    kit.stopReaderWriter();
    for (std::size_t n = 0; n < tolvane::NumberedReplyInbox::mostAwaited; ++n) kit.measureIoPower();
    EXPECT_THROW(kit.readMeasurements(), std::runtime_error);
    kit.startReaderWriter();
    const std::string silent =
        "The INA226 at I2C address 0x44: 16384 requests await their replies, the most whose replies can be told "
        "apart; no more is asked for until some come, or those given up have gone 30000 ms without (board unplugged "
        "or not answering?)";
    std::string refused;
    ASSERT_TRUE(eventually([&] {
        try {
            kit.measureIoPower();
            refused = "not refused";
        } catch (const std::runtime_error& e) {
            refused = e.what();
        }
        return refused == silent || refused == "not refused";
    }, std::chrono::seconds(60)));
    EXPECT_EQ(refused, silent) << "once the requests left";

    i2c.restoreSlave(0x44);
    emulated.monitor(0x44)->setRegister(3, 2000);
    kit.setForgetAfter(std::chrono::milliseconds(0)); // as if the forget time had gone by
    kit.setReplyTimeout(std::chrono::seconds(10));     // only a read that waits in vain takes this long
    for (int round = 0; round < 3; ++round) {
        kit.measureIoPower();
        expectReadings(readings(kit.readMeasurements()), {{P, 4, 2000 * 25 * currentStep}});
    }
}

// The cluster and ATIS modules each read only their own packets, however they arrive.
TEST_F(FennicKit, ClusterAndAtisEachReadTheirOwnPackets)
{
    EmulatedKit emulated;
    FennicDevKit kit(emulated.info());
    const std::vector<std::uint64_t> atisWords{0x11223344, 0x55667788}, clusterWords{0x0102030405060708ull},
        moreAtis{0x01020304};
    emulated.plugged.board->atisMonitor().emitWords(atisWords, 4);
    emulated.plugged.board->clusterMonitor().emitWords(clusterWords, 8);
    emulated.plugged.board->atisMonitor().emitWords(moreAtis, 4);
    std::size_t atis = 0, cluster = 0;
    ASSERT_TRUE(eventually([&] {
        atis += kit.getAtisModule().read().size();
        cluster += kit.getCluster().read().size();
        return atis >= 3 && cluster >= 1;
    }));
    EXPECT_EQ(atis, 3u);
    EXPECT_EQ(cluster, 1u);
    EXPECT_EQ(kit.getAtisModule().discardedPackets(), 0u);
    EXPECT_EQ(kit.getCluster().discardedPackets(), 0u);
}

TEST_F(FennicKit, ReadWriteIsRefusedWhileTheLinkRunsAndStepsItWhenStopped)
{
    EmulatedKit emulated;
    FennicDevKit kit(emulated.info());
    EXPECT_THROW(kit.readWrite(), std::runtime_error);
    kit.stopReaderWriter();
    kit.getIoModule().writeConfig(0x30, 7);
    const auto before = emulated.chip->moduleRegisterWrites().size();
    kit.readWrite();
    ASSERT_TRUE(eventually([&] { return emulated.chip->moduleRegisterWrites().size() == before + 1; }));
    EXPECT_EQ(emulated.chip->moduleRegisterWrites().back(), (std::pair<std::uint16_t, std::uint16_t>{0x30, 7}));
    kit.startReaderWriter();
    kit.startReaderWriter(); // a running link stays running
}

// The chip module's and the monitor modules' register and action calls, with the link
// stopped and after an unplug: they wait for the link, and then they raise.
TEST_F(FennicKit, ModuleWritesWaitForAStoppedLinkAndRaiseAfterAnUnplug)
{
    EmulatedKit emulated;
    FennicDevKit kit(emulated.info());
    auto& module = kit.getIoModule();
    const auto writes = testsupport::designModuleWrites<fennicDevKit::TolvaneModule>();
    const auto monitors = testsupport::monitorModuleWrites<FennicDevKit>();
    testsupport::expectEachWaitsForTheLink(kit, module, writes);
    testsupport::expectEachWaitsForTheLink(kit, kit, monitors);

    emulation::EmulatedBus::instance().unplug(*emulated.plugged.board);
    testsupport::expectEachUndelivered(module, writes);
    testsupport::expectEachUndelivered(kit, monitors);
}

// Writes to the board fail from the second on: the opening fails after the link
// started, and nothing of the board is left running (checked under AddressSanitizer).
TEST_F(FennicKit, AFailureAfterTheLinkStartedLeavesNothingRunning)
{
    EmulatedKit emulated;
    emulation::FaultSwitch fault;
    fault.kind = emulation::TransferKind::bulk;
    fault.code = fxtree::GpifOutEndpoint;
    fault.skip = 1;
    emulated.plugged.board->setFault(fault);
    EXPECT_THROW(FennicDevKit{emulated.info()}, std::runtime_error);
    EXPECT_FALSE(emulated.plugged.board->claimed());
    // The board can be opened again once it works.
    emulated.plugged.board->clearFaults();
    FennicDevKit kit(emulated.info());
    EXPECT_TRUE(kit.getReaderWriter().isRunning());
}

// The dev kit's board plugged in as a program plugs it (by its ids, through the board
// profiles): fennic's own profile puts fennic's chip at module 2, and the kit opened on
// the board brings that chip up.
TEST_F(FennicKit, APluggedBoardCarriesFennicsChipFromFennicsOwnProfile)
{
    const auto profile = emulation::ChipRegistry::instance().find(emulation::usbProduct(Chip::VendorId, Chip::ProductId));
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->name, "FennicDevKit");
    auto plugged = emulation::plugFx3Board(Chip::VendorId, Chip::ProductId, "FENNIC-PLUGGED", 0);
    struct Unplug {
        emulation::PluggedFx3Board& plugged;
        ~Unplug() { plugged.unplug(); }
    } unplug{plugged};
    const auto chip = std::dynamic_pointer_cast<Chip>(plugged.board()->gpif().module(Chip::ModuleId));
    ASSERT_NE(chip, nullptr);
    const auto handle = std::dynamic_pointer_cast<fennic::emulated::ChipHandle>(plugged.chip());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(&handle->chip(), chip.get());
    FennicDevKit kit(device::DeviceInfo(plugged.board()->serialNumber(), plugged.board()->busNumber(),
                                        plugged.board()->deviceAddress(), 0, fennicDevKit::FENNIC_BOARD_NAME));
    ASSERT_TRUE(eventually([&] { return !chip->routeValues().empty(); }));
    EXPECT_EQ(chip->routeValues(), (std::vector<std::uint16_t>{64}));
}

// Past the inbox in full packets and in packets of random sizes: every word the chip sent
// is counted or dropped where a client reads it, in words.
TEST_F(FennicKit, AFloodInPacketsOfAnySizeIsCountedOrDroppedWordForWord)
{
    std::vector<std::uint64_t> words(1024);
    for (std::uint32_t i = 0; i < words.size(); ++i)
        words[i] = fennic::emulated::words::spike(static_cast<std::uint8_t>(i % 8), static_cast<std::uint16_t>(i),
                                                 static_cast<std::uint8_t>(i % 128),
                                                 static_cast<std::uint8_t>(3 * i % 128), i);
    for (const auto& seed : testsupport::fullAndRandomPackets) {
        EmulatedKit emulated;
        FennicDevKit kit(emulated.info());
        testsupport::floodPastTheInbox(*emulated.chip, kit.getModel(), kit.getIoModule(),
                                       [&] { return kit.getLinkStatistics(); }, words, seed);
    }
}

} // namespace
