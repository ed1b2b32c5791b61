// The mirel2 dev kit on an emulated kit (FX3 board with chip-set id 4, its I2C chips
// and the emulated mirel2 chip): discovery, the mother board, the daughter board's
// power-up, rails and ADC readings, checked by what the emulated board received.
#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include "BoardWrites.hpp"
#include "EmulatedFx3.hpp"
#include "InboxFlood.hpp"
#include "boards/motherboard/MotherBoard.hpp"
#include "emulation/PluggedFx3BootLoader.hpp"
#include "mirel2/emulation/Chip.hpp"
#include "mirel2/Mirel2DaughterBoard.hpp"

using namespace mirel2;
using emulation::I2cMasterModule;
using mirel2::emulated::Chip;
using testsupport::eventually;
using testsupport::PluggedFx3;
using Kit = motherBoard::MotherBoard<Mirel2DaughterBoard>;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint32_t Dac = 72;
constexpr std::uint32_t IoAdc = 78;
constexpr std::uint32_t CoreAdc = 79;

// An emulated mirel2 dev kit on the emulated bus.
struct EmulatedKit {
    PluggedFx3 plugged;
    std::shared_ptr<Chip> chip;

    explicit EmulatedKit(std::string serial = "KIT-1")
        : plugged(std::move(serial), Chip::ChipSetId),
          chip(emulation::installChipModule<Chip>(emulation::gpifOf(plugged.board)))
    {
    }
    I2cMasterModule& i2c() { return plugged.board->i2cMaster(); }
    device::DeviceInfo info(std::uint8_t daughterBoards = 1) const
    {
        device::DeviceInfo info(plugged.board->serialNumber(), plugged.board->busNumber(),
                                plugged.board->deviceAddress(), 0, MIREL2_BOARD_NAME);
        info.daughter_board_num = daughterBoards;
        return info;
    }
    // The I2C master's transfers, once it has logged n (of every slave).
    std::vector<I2cMasterModule::Transfer> transfersOnce(std::size_t n)
    {
        EXPECT_TRUE(eventually([&] { return i2c().transfers().size() >= n; }))
            << "the I2C master logged " << i2c().transfers().size() << " of " << n << " transfers";
        return i2c().transfers();
    }
};

I2cMasterModule::Transfer write(std::uint32_t address, Bytes bytes) { return {address, false, std::move(bytes), 0, 0}; }
I2cMasterModule::Transfer read(std::uint32_t address, std::uint32_t tag) { return {address, true, {}, 2, tag}; }

std::string show(const std::vector<I2cMasterModule::Transfer>& transfers)
{
    std::string text;
    for (const auto& t : transfers) {
        text += std::to_string(t.address) + (t.read ? " read " + std::to_string(t.tag) : " write");
        for (auto b : t.bytes) text += " " + std::to_string(b);
        text += "\n";
    }
    return text;
}

// The DAC register write of a channel's code, as the I2C bus carries it.
Bytes dacWrite(std::uint8_t channel, std::uint16_t code)
{
    const auto word = static_cast<std::uint16_t>(code << 4);
    return {static_cast<std::uint8_t>(0x30 | channel), static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word)};
}

// Measurements have no equality of their own: (alternative, channel, value).
using Reading = std::tuple<std::size_t, int, double>;
std::vector<Reading> readings(const std::vector<event::Measurement>& measurements)
{
    std::vector<Reading> out;
    for (const auto& m : measurements)
        std::visit([&](const auto& r) { out.emplace_back(m.index(), r.channel, r.value); }, m);
    return out;
}
constexpr std::size_t I = 0; // a current
constexpr std::size_t P = 1; // a power

double current(std::uint16_t code, int rail)
{
    const double c = (code * 3.3 / 32768.0 - 2.5) / 1000.0;
    return rail == logicRail ? c / 0.01 : c;
}

} // namespace

// ---- rails and readings without a board -----------------------------------------------

TEST(Mirel2Rails, VoltagesBecomeDacCodesOrAreRefused)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Rail rail;
        double volts;
        int code; // -1: refused
    };
    const Case cases[] = {
        {ioRail, 1.8, 3739},          {ramRail, 1.2, 451},          {logicRail, 1.293, 32},
        {pixelDigitalRail, 1.1, 901}, {pixelAnalogRail, 0.85, 2028}, {ioRail, 2.6, 0},
        {ramRail, 1.3, 0},            {pixelAnalogRail, 0.391, 4095}, // the lowest core voltage
        {ioRail, 2.61, -1},           {ioRail, 1.72, -1},            {ramRail, 1.31, -1},
        {logicRail, 0.3909, -1},      {pixelDigitalRail, 0.0, -1},   {ramRail, nan, -1},
        {ioRail, inf, -1},            {pixelAnalogRail, -inf, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("rail " + std::to_string(c.rail) + " at " + std::to_string(c.volts) + " V");
        if (c.code >= 0) EXPECT_EQ(railCode(c.rail, c.volts), c.code);
        else EXPECT_THROW(railCode(c.rail, c.volts), std::invalid_argument);
    }
    try {
        railCode(ioRail, 3.0);
        FAIL() << "3 V on the io rail was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("Vdd io of 3 V"), std::string::npos) << e.what();
    }
}

TEST(Mirel2Rails, AdcCodesBecomeCurrentsAndPowersOfTheirRails)
{
    EXPECT_NEAR(calculateCurrentConsumption(0x7000, ramRail), 0.0003875, 1e-15);
    EXPECT_NEAR(calculateCurrentConsumption(0x7000, logicRail), 0.03875, 1e-13);
    EXPECT_DOUBLE_EQ(calculateCurrentConsumption(0, ioRail), -0.0025);
    EXPECT_DOUBLE_EQ(calculateCurrentConsumption(0, logicRail), -0.25);
    // The offset lies between these two codes.
    EXPECT_LT(calculateCurrentConsumption(24824, ramRail), 0.0);
    EXPECT_GT(calculateCurrentConsumption(24825, ramRail), 0.0);

    using tolvane::adc::ads1119::ChannelPair;
    using tolvane::adc::ads1119::RegisterValue;
    using tolvane::adc::ads1119::Sample;
    const auto input = [](int p) {
        ChannelPair pair;
        pair.p = p;
        pair.singleEnded = true;
        return pair;
    };
    const std::array<double, railCount> volts{1.8, 1.2, 1.293, 1.1, 0.85};
    // The io rail's ADC (board 0): input 1 is the ram rail's channel all the same.
    EXPECT_EQ(readings(decodeAdcReplies({Sample{input(1), 0x7000}}, 0, volts)),
              (std::vector<Reading>{{I, 1, current(0x7000, 1)}, {P, 1, current(0x7000, 1) * 1.2}}));
    // The core's ADC (board 1): register values and rails past the last are skipped,
    // samples keep their order, current before power.
    const auto decoded = decodeAdcReplies(
        {Sample{input(0), 0x7000}, RegisterValue{0, 0x0F}, Sample{input(4), 0x7000}, Sample{input(1), 0x7000},
         Sample{input(3), 0}},
        1, volts);
    EXPECT_EQ(readings(decoded), (std::vector<Reading>{{I, 1, current(0x7000, 1)},
                                                       {P, 1, current(0x7000, 1) * 1.2},
                                                       {I, 2, current(0x7000, 2)},
                                                       {P, 2, current(0x7000, 2) * 1.293},
                                                       {I, 4, current(0, 4)},
                                                       {P, 4, current(0, 4) * 0.85}}));
    EXPECT_NEAR(std::get<event::PowerMeasurement>(decoded[1]).value, 0.000465, 1e-12);
    EXPECT_NEAR(std::get<event::PowerMeasurement>(decoded[3]).value, 0.0501, 1e-4);
    EXPECT_TRUE(decodeAdcReplies({}, 0, volts).empty());
}

// ---- discovery ----------------------------------------------------------------------

TEST(Mirel2Discovery, FindsTheKitsThatCanBeClaimedAndNothingElse)
{
    EmulatedKit kit("KIT-FREE");
    PluggedFx3 other("OTHER", 0x7E);
    EmulatedKit held("KIT-HELD");
    const auto holder = held.plugged.openUsb(); // another program has it

    const auto found = Mirel2Discoverer().getDevices();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].serial_number, "KIT-FREE");
    EXPECT_EQ(found[0].usb_bus_number, kit.plugged.board->busNumber());
    EXPECT_EQ(found[0].usb_device_address, kit.plugged.board->deviceAddress());
    EXPECT_EQ(found[0].device_type_name, "Mirel2DevKit");
    EXPECT_EQ(found[0].daughter_board_num, 1);
    // Each board it asked was closed again.
    EXPECT_FALSE(kit.plugged.board->claimed());
    EXPECT_FALSE(other.board->claimed());
}

TEST(Mirel2Discovery, ABoardThatFailsTheChipSetIdRequestFailsTheListing)
{
    EmulatedKit kit;
    emulation::FaultSwitch fault;
    fault.code = fxtree::request::ChipSetId;
    kit.plugged.board->setFault(fault);
    try {
        Mirel2Discoverer().getDevices();
        FAIL() << "the listing passed over a board it could not ask";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Get daughter board chip set ID failed: impossible to send read control transfer");
    }
    EXPECT_FALSE(kit.plugged.board->claimed());
}

TEST(Mirel2Discovery, FindingTheKitAtAPlaceAsksNoOtherBoard)
{
    EmulatedKit kit;
    EmulatedKit broken("KIT-BROKEN");
    emulation::FaultSwitch fault;
    fault.code = fxtree::request::ChipSetId;
    broken.plugged.board->setFault(fault);
    PluggedFx3 testBoard("TB-1", 0x7E);

    const auto found = Mirel2Discoverer().findDevice(kit.info());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->serial_number, "KIT-1");
    EXPECT_EQ(found->daughter_board_num, 1);
    device::DeviceInfo atTheTestBoard = kit.info();
    atTheTestBoard.usb_device_address = static_cast<std::uint32_t>(testBoard.board->deviceAddress());
    EXPECT_FALSE(Mirel2Discoverer().findDevice(atTheTestBoard)) << "another daughter board";
    atTheTestBoard.usb_device_address = 120;
    EXPECT_FALSE(Mirel2Discoverer().findDevice(atTheTestBoard)) << "nothing there";
    EXPECT_FALSE(kit.plugged.board->claimed());
}

// ---- the kit ------------------------------------------------------------------------

TEST(Mirel2DevKit, PowersUpInOrderThroughTheDacAndTheChipModule)
{
    EmulatedKit emulated;
    Kit kit(emulated.info());
    auto& board = kit.getDaughterBoard(0);
    EXPECT_EQ(board.railVoltages(), (std::array<double, railCount>{2.5, 1.2, 1.293, 1.1, 0.85}));

    // The internal reference, then channels 1 to 4 in order; the io rail is left alone.
    const std::vector<I2cMasterModule::Transfer> expected{
        write(Dac, {0x80, 0x00, 0x10}), write(Dac, {0x31, 0x1C, 0x30}), write(Dac, {0x32, 0x02, 0x00}),
        write(Dac, {0x33, 0x38, 0x50}), write(Dac, {0x34, 0x7E, 0xC0})};
    const auto transfers = emulated.transfersOnce(expected.size());
    EXPECT_EQ(transfers, expected) << show(transfers);
    const auto dac = emulated.i2c().slaveAs<emulation::Dac7678Model>(Dac);
    EXPECT_EQ(dac->outputCode(0), 0);
    EXPECT_EQ(dac->outputCode(4), 2028);

    // The chip module: its route first, then the supplies part-way, all on, the
    // interface clock, and the reset.
    ASSERT_TRUE(emulated.chip->awaitPackets(5, std::chrono::seconds(30)));
    const auto packets = emulated.chip->packets();
    EXPECT_EQ(emulation::linkword::format(packets.at(0).header), emulation::linkword::RouteFormat);
    EXPECT_EQ(emulated.chip->moduleRegisterWrites(),
              (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{1, 16}, {1, 31}, {50, 1}}));
    EXPECT_EQ(emulated.chip->actions(), std::vector<std::uint16_t>{TolvaneModule::resetAllAction});
    EXPECT_EQ(emulated.chip->statistics().protocolErrors, 0u);
    EXPECT_EQ(emulated.i2c().statistics().routes, 1u);
}

TEST(Mirel2DevKit, RailSettersWriteTheirCodeAndRefuseWhatTheDacCannotTake)
{
    EmulatedKit emulated;
    Kit kit(emulated.info());
    auto& board = kit.getDaughterBoard(0);
    const std::size_t powerUp = emulated.transfersOnce(5).size();

    board.setVddIo(1.8);
    EXPECT_EQ(board.railVoltages()[ioRail], 1.8);
    // Refused: nothing recorded, nothing sent; the next write is the one after them.
    const std::vector<std::pair<void (Mirel2DaughterBoard::*)(double), double>> refused{
        {&Mirel2DaughterBoard::setVddIo, 2.7},
        {&Mirel2DaughterBoard::setVddRam, 0.2},
        {&Mirel2DaughterBoard::setVddLogic, std::numeric_limits<double>::quiet_NaN()},
        {&Mirel2DaughterBoard::setVddPixelDigital, 1.5},
        {&Mirel2DaughterBoard::setVddPixelAnalog, -std::numeric_limits<double>::infinity()},
    };
    for (const auto& [setter, volts] : refused) EXPECT_THROW((board.*setter)(volts), std::invalid_argument) << volts;
    EXPECT_EQ(board.railVoltages(), (std::array<double, railCount>{1.8, 1.2, 1.293, 1.1, 0.85}));
    board.setVddPixelAnalog(1.0);

    const auto transfers = emulated.transfersOnce(powerUp + 2);
    EXPECT_EQ(std::vector(transfers.begin() + static_cast<std::ptrdiff_t>(powerUp), transfers.end()),
              (std::vector<I2cMasterModule::Transfer>{write(Dac, dacWrite(0, 3739)), write(Dac, dacWrite(4, 1352))}))
        << show(transfers);
    const auto dac = emulated.i2c().slaveAs<emulation::Dac7678Model>(Dac);
    EXPECT_TRUE(eventually([&] { return dac->outputCode(0) == 3739 && dac->outputCode(4) == 1352; }));
}

TEST(Mirel2DevKit, MeasurementsSelectTheirInputAndComeBackAsCurrentAndPower)
{
    EmulatedKit emulated;
    emulated.i2c().slaveAs<emulation::Ads1119Model>(CoreAdc)->setSample(3, 0x7000); // AIN0: ram
    emulated.i2c().slaveAs<emulation::Ads1119Model>(CoreAdc)->setSample(4, 0x7000); // AIN1: logic
    Kit kit(emulated.info());
    auto& board = kit.getDaughterBoard(0);
    const std::size_t powerUp = emulated.transfersOnce(5).size();
    EXPECT_TRUE(board.readPower().empty());

    // Before initAdc the configuration byte carries the multiplexer bits alone.
    board.measureIoPower();
    board.initAdc();
    board.measureIoPower();
    board.measurePixelAnalogPower();
    board.measureRamPower();
    board.measureLogicPower();
    // A read's tag: its multiplexer code and the data read command, under the number of the
    // request on its ADC.
    const std::vector<I2cMasterModule::Transfer> expected{
        write(IoAdc, {0x40, 0x60}),   write(IoAdc, {0x10}),         read(IoAdc, 0x0'0310),
        write(IoAdc, {0x40, 0x0F}),   write(IoAdc, {0x08}),         write(CoreAdc, {0x40, 0x0F}),
        write(CoreAdc, {0x08}),       write(IoAdc, {0x40, 0x6F}),   write(IoAdc, {0x10}),
        read(IoAdc, 0x1'0310),        write(CoreAdc, {0x40, 0xCF}), write(CoreAdc, {0x10}),
        read(CoreAdc, 0x0'0610),      write(CoreAdc, {0x40, 0x6F}), write(CoreAdc, {0x10}),
        read(CoreAdc, 0x1'0310),      write(CoreAdc, {0x40, 0x8F}), write(CoreAdc, {0x10}),
        read(CoreAdc, 0x2'0410)};
    auto transfers = emulated.transfersOnce(powerUp + expected.size());
    transfers.erase(transfers.begin(), transfers.begin() + static_cast<std::ptrdiff_t>(powerUp));
    EXPECT_EQ(transfers, expected) << show(transfers);

    // Five replies: the io rail's two (code 0), then the pixel analog, ram and logic rails'.
    std::vector<event::Measurement> measurements;
    ASSERT_TRUE(eventually([&] {
        auto more = board.readPower();
        measurements.insert(measurements.end(), more.begin(), more.end());
        return measurements.size() >= 10;
    }));
    EXPECT_EQ(readings(measurements),
              (std::vector<Reading>{{I, 0, -0.0025}, {P, 0, -0.0025 * 2.5}, {I, 0, -0.0025}, {P, 0, -0.0025 * 2.5},
                                    {I, 4, -0.0025}, {P, 4, -0.0025 * 0.85}, {I, 1, current(0x7000, 1)},
                                    {P, 1, current(0x7000, 1) * 1.2}, {I, 2, current(0x7000, 2)},
                                    {P, 2, current(0x7000, 2) * 1.293}}));
    EXPECT_TRUE(board.readPower().empty());
}

TEST(Mirel2DevKit, TheMotherBoardServesItsBoardAndLinkAndRefusesWhatItCannotDo)
{
    EmulatedKit emulated;
    Kit kit(emulated.info());
    EXPECT_EQ(kestrum::registeredName<Kit>(), "motherBoard::MotherBoard_mirel2_mirel2_daughter_board");
    EXPECT_EQ(kit.daughterBoardCount(), 1u);
    EXPECT_EQ(&kit.getDaughterBoard(0).getModelSourceNode(), &kit.getDaughterBoard(0).getModel().getSourceNode());
    try {
        kit.getDaughterBoard(1);
        FAIL() << "slot 1 was answered";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Daughter board id exceeds the limit.");
    }

    // Stepping the link by hand while its thread runs would put two threads on it.
    EXPECT_THROW(kit.readWrite(), std::runtime_error);
    kit.stopReaderWriter();
    kit.stopReaderWriter();
    emulated.plugged.board->recordTransfers(true);
    kit.readWrite();
    EXPECT_EQ(kit.readTolvaneEndpoint(8).size(), 8192u);
    EXPECT_TRUE(kit.readTolvaneEndpoint(0).empty());
    std::size_t reads = 0;
    for (const auto& t : emulated.plugged.board->takeTransferRecord())
        if (t.kind == emulation::TransferKind::bulk && t.endpoint == fxtree::GpifInEndpoint) {
            EXPECT_EQ(t.length, 8192u);
            ++reads;
        }
    EXPECT_EQ(reads, 2u); // the turn of read_write and the raw read; none of length 0
    for (int blocks : {-1, 1025}) EXPECT_THROW(kit.readTolvaneEndpoint(blocks), std::invalid_argument) << blocks;
    kit.startReaderWriter();
    kit.startReaderWriter();
    EXPECT_TRUE(kit.readerWriter().isRunning());

    // Flash requests go to the board's SPI flash.
    const Bytes data{1, 2, 3, 250};
    kit.eraseFlash(2);
    kit.writeFlash(data, 2 * 65536 + 8);
    EXPECT_EQ(kit.readFlash(4, 2 * 65536 + 8), data);
    EXPECT_EQ(emulated.plugged.board->flash().read(2 * 65536 + 8, 4), data);
}

TEST(Mirel2DevKit, ADescriptionWithAnotherDaughterBoardCountIsRefusedBeforeAnythingOpens)
{
    EmulatedKit emulated;
    for (std::uint8_t count : {0, 2}) {
        try {
            Kit kit(emulated.info(count));
            FAIL() << "a kit was built with " << int{count} << " daughter boards";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("names " + std::to_string(count)), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(emulated.plugged.board->claimed());
    EXPECT_EQ(emulated.chip->statistics().packets, 0u);
    EXPECT_EQ(emulated.i2c().statistics().packets, 0u);
}

TEST(Mirel2DevKit, ClosingTheKitStopsTheLinkAndReleasesTheBoardForTheNextOpening)
{
    EmulatedKit emulated;
    {
        Kit kit(emulated.info());
        EXPECT_TRUE(emulated.plugged.board->claimed());
    }
    EXPECT_FALSE(emulated.plugged.board->claimed());
    ASSERT_EQ(Mirel2Discoverer().getDevices().size(), 1u);
    // Opened again, it powers up again: the chip module sees a second route and sequence.
    Kit again(emulated.info());
    ASSERT_TRUE(eventually([&] { return emulated.chip->actions().size() == 2; }));
    EXPECT_EQ(emulated.chip->statistics().routePackets, 2u);
}

// What the kit's layers tell a served call of their board (kestrum/workers/BoardAnswers.hpp) is of one
// board: its USB device and its link's queues report one key, the same when it is opened again at
// its place (as a listing's probe opens it), and another kit reports another.
TEST(Mirel2DevKit, EveryLayerOfAKitReportsOneBoardAndAnotherKitAnother)
{
    EmulatedKit first("KIT-1"), second("KIT-2");
    kestrum::BoardKey board = kestrum::anyBoard;
    {
        Kit kit(first.info());
        board = kit.fx3().usbDevice().board();
        EXPECT_NE(board, kestrum::anyBoard);
        EXPECT_EQ(kit.outgoingQueue().board(), board);
    }
    Kit again(first.info()), other(second.info());
    EXPECT_EQ(again.fx3().usbDevice().board(), board);
    EXPECT_EQ(again.outgoingQueue().board(), board);
    EXPECT_NE(other.fx3().usbDevice().board(), board);
    EXPECT_EQ(other.outgoingQueue().board(), other.fx3().usbDevice().board());
}

// ---- what the kit opens, and an unplug ------------------------------------------------

TEST(Mirel2DevKit, TheKitOpensOnlyAMirel2KitAtThePlaceItIsGiven)
{
    EmulatedKit kit; // so that the kit's own ids are on the bus too
    PluggedFx3 testBoard("TB-1", 0x7E);
    auto loader = emulation::plugFx3BootLoader("LOADER");
    const auto describe = [](int bus, int address) {
        device::DeviceInfo info("forged", bus, address, 0, MIREL2_BOARD_NAME);
        info.daughter_board_num = 1;
        return info;
    };
    const struct {
        const char* what;
        device::DeviceInfo info;
        std::string error;
    } cases[] = {
        {"the boot loader", describe(loader.busNumber(), loader.deviceAddress()), "has other USB ids"},
        {"an empty place", describe(loader.busNumber(), 120), "has other USB ids"},
        {"another daughter board", describe(testBoard.board->busNumber(), testBoard.board->deviceAddress()),
         "answers chip-set id 126, not 4"},
    };
    for (const auto& c : cases) {
        try {
            Kit opened(c.info);
            ADD_FAILURE() << "a kit was opened on " << c.what;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.what << ": " << e.what();
        }
    }
    EXPECT_EQ(loader.transfersInFlight(), 0);
    EXPECT_FALSE(testBoard.board->claimed()) << "released after the refusal";
    EXPECT_EQ(testBoard.board->gpif().statistics().reads, 0u) << "its link was never started";
    loader.unplug();
}

TEST(Mirel2DevKit, AnOpenInterruptedByAnUnplugDuringPowerUpFails)
{
    EmulatedKit emulated;
    std::exception_ptr failure;
    bool opened = false;
    std::thread opening([&] {
        try {
            Kit kit(emulated.info());
            opened = true;
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // The supply register's first write starts a power-up of half a second.
    ASSERT_TRUE(eventually([&] { return !emulated.chip->moduleRegisterWrites().empty(); }));
    emulation::EmulatedBus::instance().unplug(*emulated.plugged.board);
    opening.join();
    EXPECT_FALSE(opened) << "the kit reported open after its board was unplugged";
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("did not reach the board"), std::string::npos) << e.what();
    }
}

TEST(Mirel2DevKit, RailAndMeasurementCallsAfterAnUnplugRaiseAndTheKitCountsTheLoss)
{
    EmulatedKit emulated;
    Kit kit(emulated.info());
    auto& board = kit.getDaughterBoard(0);
    board.setVddIo(1.8);
    board.measureIoPower();
    EXPECT_EQ(kit.getLinkStatistics().packetsLost, 0u);

    emulation::EmulatedBus::instance().unplug(*emulated.plugged.board);
    EXPECT_THROW(board.setVddIo(2.0), std::runtime_error);
    EXPECT_THROW(board.measureIoPower(), std::runtime_error);
    EXPECT_EQ(board.railVoltages()[ioRail], 1.8) << "a setting that never reached the board is not recorded";
    const auto statistics = kit.getLinkStatistics();
    EXPECT_GT(statistics.failedWrites, 0u);
    EXPECT_GT(statistics.packetsLost, 0u);
}

// The chip module's register and action calls answer for their packet as the rails do.
TEST(Mirel2DevKit, ModuleWritesAfterAnUnplugRaiseAndWithTheLinkStoppedWaitForIt)
{
    EmulatedKit emulated;
    Kit kit(emulated.info());
    auto& module = kit.getDaughterBoard(0).getIoModule();
    const auto writes = testsupport::cnnModuleWrites<TolvaneModule>();
    testsupport::expectEachWaitsForTheLink(kit, module, writes);

    emulation::EmulatedBus::instance().unplug(*emulated.plugged.board);
    testsupport::expectEachUndelivered(module, writes);
    EXPECT_GE(kit.getLinkStatistics().packetsLost, writes.size());
}

// A measurement whose reply never comes (an ADC that stopped answering) makes the next
// reading raise instead of reading as nothing. The reading gives up what it asked of the
// other ADC too: the reading after it has its own measurement alone, and after that the
// silent ADC's readings work again once it answers.
TEST(Mirel2DevKit, AReadingWhoseReplyNeverComesRaisesNamingItsAdcAndLeavesNothingToTheNext)
{
    EmulatedKit emulated;
    Kit kit(emulated.info());
    auto& board = kit.getDaughterBoard(0);
    board.setReplyTimeout(std::chrono::milliseconds(200));
    // Answered: the reading waits for the reply instead of polling for it.
    board.measureIoPower();
    EXPECT_EQ(board.readPower().size(), 2u);

    const auto adc = emulated.i2c().slave(IoAdc);
    const auto core = emulated.i2c().slaveAs<emulation::Ads1119Model>(CoreAdc);
    emulated.i2c().removeSlave(IoAdc); // not acknowledged any more: no reply
    board.initAdc();                   // converting: a reading is of the value in force
    core->setSample(3, 0x7000);
    board.measureIoPower();
    board.measureRamPower(); // the other ADC answers
    try {
        board.readPower();
        FAIL() << "a reply that never came read as nothing";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("ADS1119 at I2C address 0x4e"), std::string::npos) << text;
        EXPECT_NE(text.find("1 of 1 replies did not come"), std::string::npos) << text;
    }
    // The missing reply is no longer awaited, and the core ADC's went with the reading.
    core->setSample(3, 0x5000);
    board.measureRamPower();
    EXPECT_EQ(readings(board.readPower()),
              (std::vector<Reading>{{I, 1, current(0x5000, 1)}, {P, 1, current(0x5000, 1) * 1.2}}));
    emulated.i2c().setSlave(IoAdc, adc);
    board.measureIoPower();
    EXPECT_EQ(board.readPower().size(), 2u);
}

// Measurements that no reply can answer hold no place among those an ADC awaits for good:
// asked for while the link was stopped and then lost by it (its writes failing), or sent to
// an ADC gone silent and waited for past the forget time. Once the board answers again, the
// next measurement is read, with the value the ADC gives.
TEST(Mirel2DevKit, MeasurementsThatNoReplyCanAnswerDoNotLockTheAdcOut)
{
    constexpr std::size_t most = tolvane::NumberedReplyInbox::mostAwaited;
    constexpr std::uint64_t packetsEach = 3; // the channel, the read command, the read request
    for (const bool lostByTheLink : {true, false}) {
        SCOPED_TRACE(lostByTheLink ? "lost by the link" : "the ADC silent");
        EmulatedKit emulated;
        emulated.i2c().slaveAs<emulation::Ads1119Model>(IoAdc)->setSample(3, 0x6000); // AIN0: the io rail
        Kit kit(emulated.info());
        auto& board = kit.getDaughterBoard(0);
        board.initAdc();
        board.setReplyTimeout(std::chrono::milliseconds(50));
        if (!lostByTheLink) emulated.i2c().removeSlave(IoAdc);
        const auto before = kit.getLinkStatistics();
        kit.stopReaderWriter();
        for (std::size_t n = 0; n < most; ++n) board.measureIoPower();
        EXPECT_THROW(board.readPower(), std::runtime_error) << "the link is stopped";
        const auto refusal = [&] {
            try {
                board.measureIoPower();
            } catch (const std::runtime_error& e) {
                return std::string(e.what());
            }
            return std::string("not refused");
        };
        EXPECT_EQ(refusal(), "The ADS1119 at I2C address 0x4e: 16384 requests await their replies, the most whose "
                             "replies can be told apart; no more is asked for until some come (they have not left "
                             "yet: is the board's link running?)");
        if (lostByTheLink)
            emulated.plugged.board->setFault({emulation::TransferKind::bulk, 0x01, -1, emulation::Fault::failure, 0, -1});
        kit.startReaderWriter();
        const auto settled = [&] {
            const auto now = kit.getLinkStatistics();
            return now.packetsSent - before.packetsSent + now.packetsLost - before.packetsLost >= packetsEach * most;
        };
        ASSERT_TRUE(eventually(settled, std::chrono::seconds(60)));
        if (lostByTheLink) {
            EXPECT_GE(kit.getLinkStatistics().packetsLost - before.packetsLost, packetsEach * most);
            emulated.plugged.board->clearFaults();
        } else {
            EXPECT_EQ(refusal(), "The ADS1119 at I2C address 0x4e: 16384 requests await their replies, the most "
                                 "whose replies can be told apart; no more is asked for until some come, or those "
                                 "given up have gone 30000 ms without (board unplugged or not answering?)");
            emulated.i2c().restoreSlave(IoAdc);
            board.setForgetAfter(std::chrono::milliseconds(0)); // as if the forget time had gone by
        }
        board.setReplyTimeout(std::chrono::seconds(10)); // only a reading that waits in vain takes this long
        for (int round = 0; round < 3; ++round) {
            ASSERT_NO_THROW(board.measureIoPower());
            EXPECT_EQ(readings(board.readPower()),
                      (std::vector<Reading>{{I, 0, current(0x6000, 0)}, {P, 0, current(0x6000, 0) * 2.5}}));
        }
    }
}

// More measurements than an ADC's inbox keeps, asked for by several threads while nothing
// reads them: the oldest are given up with their replies, which are counted where the board
// counts its drops, and the reading then has the newest, every one of them the value the ADC
// gave, without waiting for a reply that was let go or saying that the board did not answer;
// also while the chip streams its words. The link is stopped while they are asked for, and
// the reading waits until the replies of the requests past the bound are in.
TEST(Mirel2DevKit, AReadingAfterMoreMeasurementsThanAnAdcKeepsHasTheNewestAndCountsTheRest)
{
    std::vector<std::uint64_t> words(256);
    for (std::uint32_t i = 0; i < words.size(); ++i)
        words[i] = mirel2::emulated::words::spike(0, static_cast<std::uint16_t>(i), 1, 2, 0);
    constexpr std::size_t threads = 4;
    constexpr std::size_t extra = 300;
    const std::size_t kept = tolvane::Inbox::replyBound;
    for (const bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "the chip streaming" : "the chip quiet");
        EmulatedKit emulated;
        emulated.i2c().slaveAs<emulation::Ads1119Model>(IoAdc)->setSample(3, 0x6000); // AIN0: the io rail
        Kit kit(emulated.info());
        auto& board = kit.getDaughterBoard(0);
        board.initAdc();
        if (streaming) emulated.chip->play(words, 0, 0);
        kit.stopReaderWriter();
        std::vector<std::thread> callers;
        for (std::size_t t = 0; t < threads; ++t)
            callers.emplace_back([&] {
                for (std::size_t n = 0; n < (kept + extra) / threads; ++n) board.measureIoPower();
            });
        for (auto& caller : callers) caller.join();
        kit.startReaderWriter();
        // The ADCs' drops: the board's beside the chip module's, never more than they are.
        const auto adcDrops = [&] {
            const std::uint64_t all = board.droppedPackets();
            return all - std::min(all, board.getIoModule().droppedPackets());
        };
        // The reading comes once the replies of the requests past the bound are in.
        ASSERT_TRUE(eventually([&] { return adcDrops() >= extra; }));

        std::vector<event::Measurement> measurements;
        ASSERT_NO_THROW(measurements = board.readPower());
        ASSERT_EQ(measurements.size(), 2 * kept);
        const std::vector<Reading> one{{I, 0, current(0x6000, 0)}, {P, 0, current(0x6000, 0) * 2.5}};
        const auto got = readings(measurements);
        for (std::size_t n = 0; n < got.size(); n += 2)
            ASSERT_EQ(std::vector(got.begin() + static_cast<std::ptrdiff_t>(n), got.begin() + static_cast<std::ptrdiff_t>(n + 2)),
                      one)
                << n;
        if (streaming) emulated.chip->stopOutput();
        EXPECT_TRUE(eventually([&] { return adcDrops() == extra; })) << adcDrops() << " replies let go for the bound";
        EXPECT_TRUE(board.readPower().empty());
    }
}

// Requests given up while the link is stopped keep their numbers while their replies may
// still come: asking for readings of another rail on the same ADC is refused, at once and
// saying why, before the numbers could go round to theirs, and once the link runs, the
// reading has the other rail's values alone, however late the given-up replies come.
TEST(Mirel2DevKit, ARequestNumberIsNotReusedWhileItsReplyMayComeAndPastTheMostARequestIsRefused)
{
    EmulatedKit emulated;
    const auto core = emulated.i2c().slaveAs<emulation::Ads1119Model>(CoreAdc);
    core->setSample(3, 0x7000); // AIN0: ram
    core->setSample(4, 0x5000); // AIN1: logic
    Kit kit(emulated.info());
    auto& board = kit.getDaughterBoard(0);
    board.initAdc();
    board.setReplyTimeout(std::chrono::milliseconds(50));
    kit.stopReaderWriter();
    constexpr std::size_t givenUp = 1100;
    for (std::size_t n = 0; n < givenUp; ++n) board.measureRamPower();
    EXPECT_THROW(board.readPower(), std::runtime_error);

    // More than the numbers: the request past the most awaiting replies is refused.
    std::size_t asked = 0;
    std::string refused;
    for (; asked < 65536 && refused.empty(); ++asked) {
        try {
            board.measureLogicPower();
        } catch (const std::runtime_error& e) {
            refused = e.what();
        }
    }
    EXPECT_EQ(refused, "The ADS1119 at I2C address 0x4f: 16384 requests await their replies, the most whose replies "
                       "can be told apart; no more is asked for until some come (they have not left yet: is the "
                       "board's link running?)");
    EXPECT_EQ(asked, tolvane::NumberedReplyInbox::mostAwaited - givenUp + 1);

    kit.startReaderWriter();
    board.setReplyTimeout(std::chrono::seconds(30)); // only a reading that waits in vain takes this long
    const auto got = readings(board.readPower());
    ASSERT_EQ(got.size(), 2 * tolvane::Inbox::replyBound) << "the newest readings nobody read";
    const std::vector<Reading> logic{{I, 2, current(0x5000, 2)}, {P, 2, current(0x5000, 2) * 1.293}};
    for (std::size_t n = 0; n < got.size(); n += 2)
        ASSERT_EQ(std::vector(got.begin() + static_cast<std::ptrdiff_t>(n), got.begin() + static_cast<std::ptrdiff_t>(n + 2)),
                  logic)
            << n;
    board.measureLogicPower();
    EXPECT_EQ(readings(board.readPower()), logic) << "requests go out again once the replies came";
}

// Past the inbox in full packets and in packets of random sizes: every word the chip sent
// is counted or dropped where a client reads it, in words.
TEST(Mirel2DevKit, AFloodInPacketsOfAnySizeIsCountedOrDroppedWordForWord)
{
    std::vector<std::uint64_t> words(1024);
    for (std::uint32_t i = 0; i < words.size(); ++i)
        words[i] = mirel2::emulated::words::spike(static_cast<std::uint8_t>(i % 8), static_cast<std::uint16_t>(i),
                                                  static_cast<std::uint8_t>(i % 64),
                                                  static_cast<std::uint8_t>(7 * i % 64), 0);
    for (const auto& seed : testsupport::fullAndRandomPackets) {
        EmulatedKit emulated;
        Kit kit(emulated.info());
        auto& board = kit.getDaughterBoard(0);
        testsupport::floodPastTheInbox(*emulated.chip, board.getModel(), board.getIoModule(),
                                       [&] { return kit.getLinkStatistics(); }, words, seed);
    }
}
