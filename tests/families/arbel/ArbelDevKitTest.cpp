// The arbel dev kit on an emulated kit (FX3 board with chip-set id 5 and its ADS1119 at
// I2C address 64): the power readings' decoding, discovery, the mother board with its
// daughter board, and the ADC's conversations, checked by what the emulated board got.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <sstream>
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
#include "arbel/ArbelDaughterBoard.hpp"
#include "arbel/ArbelStreamNodes.hpp"
#include "arbel/Translation.hpp"
#include "arbel/emulation/Chip.hpp"
#include "boards/motherboard/MotherBoard.hpp"
#include "emulation/EmulatedBus.hpp"
#include "emulation/ChipModule.hpp"
#include "emulation/Fx3Board.hpp"
#include "emulation/I2cPeripherals.hpp"
#include "fxtree/FxTreeDevice.hpp"
#include "graph/EventCounterSink.hpp"

using namespace arbel;
using namespace std::chrono_literals;
using emulation::I2cMasterModule;
using testsupport::eventually;
using Kit = motherBoard::MotherBoard<ArbelDaughterBoard>;
using Bytes = std::vector<std::uint8_t>;
using tolvane::adc::ads1119::ChannelPair;
using tolvane::adc::ads1119::RegisterValue;
using tolvane::adc::ads1119::Sample;

namespace {

constexpr std::uint32_t Adc = 64;
// The ADS1119's multiplexer codes of AIN0 and AIN1 against ground.
constexpr std::uint8_t Ain0 = 3;
constexpr std::uint8_t Ain1 = 4;

// An emulated arbel dev kit on the emulated bus: the FX3 board answering chip-set id 5
// (or another), with the kit's ADC at 64 on its I2C master and the chip at module 2.
struct EmulatedKit {
    std::shared_ptr<emulation::Fx3Board> board;
    std::shared_ptr<emulated::Chip> chip;

    explicit EmulatedKit(std::string serial = "ARBEL-1", std::uint8_t chipSetId = ARBEL_CHIP_SET_ID)
        : board(std::make_shared<emulation::Fx3Board>(
              usb::VendorId(ARBEL_VENDOR_ID), usb::ProductId(ARBEL_PRODUCT_ID), std::move(serial), chipSetId,
              emulation::BoardLayout{
                  std::vector<emulation::I2cChip>{{Adc, [] { return std::make_shared<emulation::Ads1119Model>(); }}},
                  false})),
          chip(emulation::installChipModule<emulated::Chip>(emulation::gpifOf(board)))
    {
        emulation::EmulatedBus::instance().plug(board);
    }
    ~EmulatedKit() { emulation::EmulatedBus::instance().unplug(*board); }
    EmulatedKit(const EmulatedKit&) = delete;
    EmulatedKit& operator=(const EmulatedKit&) = delete;

    I2cMasterModule& i2c() { return board->i2cMaster(); }
    std::shared_ptr<emulation::Ads1119Model> adc() { return i2c().slaveAs<emulation::Ads1119Model>(Adc); }
    device::DeviceInfo info(std::uint8_t daughterBoards = 1) const
    {
        device::DeviceInfo info(board->serialNumber(), board->busNumber(), board->deviceAddress(), 0,
                                ARBEL_BOARD_NAME);
        info.daughter_board_num = daughterBoards;
        return info;
    }
    // The ADC's transfers, once the I2C master has logged n of them.
    std::vector<I2cMasterModule::Transfer> adcTransfersOnce(std::size_t n)
    {
        EXPECT_TRUE(eventually([&] { return i2c().transfers(Adc).size() >= n; }))
            << "the I2C master logged " << i2c().transfers(Adc).size() << " of " << n << " transfers";
        return i2c().transfers(Adc);
    }
};

I2cMasterModule::Transfer write(Bytes bytes) { return {Adc, false, std::move(bytes), 0, 0}; }
I2cMasterModule::Transfer read(std::uint32_t tag) { return {Adc, true, {}, 2, tag}; }

// Measurements have no equality of their own: (alternative, channel, value).
using Reading = std::tuple<std::size_t, int, double>;
std::vector<Reading> readings(const std::vector<event::Measurement>& measurements)
{
    std::vector<Reading> out;
    for (const auto& m : measurements)
        std::visit([&](const auto& r) { out.emplace_back(m.index(), r.channel, r.value); }, m);
    return out;
}
// The same records in order, values within rounding.
::testing::AssertionResult sameReadings(const std::vector<event::Measurement>& got, const std::vector<Reading>& expected)
{
    const auto actual = readings(got);
    bool same = actual.size() == expected.size();
    for (std::size_t i = 0; same && i < actual.size(); ++i)
        same = std::get<0>(actual[i]) == std::get<0>(expected[i]) && std::get<1>(actual[i]) == std::get<1>(expected[i]) &&
               std::abs(std::get<2>(actual[i]) - std::get<2>(expected[i])) <= 1e-12;
    if (same) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "got";
    for (const auto& [kind, channel, value] : actual) failure << " (" << kind << ", " << channel << ", " << value << ")";
    return failure;
}
constexpr std::size_t I = 0; // a current
constexpr std::size_t P = 1; // a power

ChannelPair input(int p)
{
    ChannelPair pair;
    pair.p = p;
    pair.singleEnded = true;
    return pair;
}

// Everything readPower gives until it has n measurements (the answers of the reads
// asked for come within the reply time-out).
std::vector<event::Measurement> gather(ArbelDaughterBoard& board, std::size_t n)
{
    std::vector<event::Measurement> all;
    EXPECT_TRUE(eventually([&] {
        auto more = board.readPower();
        all.insert(all.end(), more.begin(), more.end());
        return all.size() >= n;
    }));
    return all;
}

} // namespace

// ---- readings without a board -------------------------------------------------------

TEST(ArbelPower, CodesBecomeCurrentsAndPowersOfTheirRail)
{
    struct Case {
        std::uint16_t code;
        double amperes;
    };
    // The code is unsigned: 0xFFFF is the largest current, never a negative one.
    for (const Case c : {Case{0, 0.0}, Case{16384, 0.00125}, Case{32768, 0.0025}, Case{0xFFFF, 0.0049999237060546875}})
        EXPECT_DOUBLE_EQ(calculateCurrentConsumption(c.code), c.amperes) << c.code;
    EXPECT_GT(calculateCurrentConsumption(0xFFFF), calculateCurrentConsumption(0x7FFF));

    EXPECT_DOUBLE_EQ(calculatePowerConsumption(ioChannel, 0.00125), 0.003125);
    EXPECT_DOUBLE_EQ(calculatePowerConsumption(coreChannel, 0.00125), 0.001375);
    // Any channel but the core's is taken at the I/O rail's voltage.
    for (std::uint8_t other : {2, 7, 255}) EXPECT_DOUBLE_EQ(calculatePowerConsumption(other, 0.01), 0.025) << int{other};
}

TEST(ArbelPower, AnswersDecodeInOrderCurrentBeforePowerAndRegisterValuesAreSkipped)
{
    EXPECT_TRUE(decodeAdcData({}).empty());
    EXPECT_TRUE(decodeAdcData({RegisterValue{0, 0x0F}, RegisterValue{1, 0x80}}).empty());

    const auto decoded = decodeAdcData(
        {Sample{input(1), 16384}, RegisterValue{0, 0x0F}, Sample{input(0), 16384}, Sample{input(0), 0xFFFF}});
    EXPECT_TRUE(sameReadings(decoded, std::vector<Reading>{{I, 1, 0.00125},
                                                       {P, 1, 0.001375},
                                                       {I, 0, 0.00125},
                                                       {P, 0, 0.003125},
                                                       {I, 0, calculateCurrentConsumption(0xFFFF)},
                                                       {P, 0, calculateCurrentConsumption(0xFFFF) * 2.5}}));
}

// ---- the server's stream to the visualiser ---------------------------------------

TEST(ArbelStream, SpikesBecomeVisualiserEventsAndTheRestIsLeftOut)
{
    const auto batch = std::make_shared<std::vector<event::OutputEvent>>(std::vector<event::OutputEvent>{
        event::Spike{7, 1000}, event::Version{1, 0}, event::MembranePotential{3, -5}, event::Spike{255, 0xFFFFFFFF}});
    std::vector<vantor::Event> out{vantor::Event(9, 9, 9, 9, 9, 9)};
    appendSpikesAsVantor(batch, out);
    EXPECT_EQ(out, (std::vector<vantor::Event>{vantor::Event(9, 9, 9, 9, 9, 9), vantor::Event(0, 0, 7, 0, 1000, 0),
                                              vantor::Event(0, 0, 255, 0, 0xFFFFFFFF, 0)}));
    EXPECT_NE(graph::EventFilterNodeFactory::getInstance().buildEventFilterNode("ArbelSpikeToVantorConverter"),
              nullptr);
}

// ---- discovery ----------------------------------------------------------------------

TEST(ArbelDiscovery, FindsTheKitsThatCanBeClaimedAndNothingElse)
{
    EmulatedKit kit("ARBEL-FREE");
    EmulatedKit mirel2("MIREL2", 4);
    EmulatedKit held("ARBEL-HELD");
    EmulatedKit ocel("OCEL", 7);
    const auto holder = std::make_unique<usb::LibUSBDevice>(held.board->busNumber(), held.board->deviceAddress());

    const auto found = ArbelDiscoverer().getDevices();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].serial_number, "ARBEL-FREE");
    EXPECT_EQ(found[0].usb_bus_number, kit.board->busNumber());
    EXPECT_EQ(found[0].usb_device_address, kit.board->deviceAddress());
    EXPECT_EQ(found[0].device_type_name, "ArbelDevKit");
    EXPECT_EQ(found[0].daughter_board_num, 1);
    // Each board it asked was closed again.
    EXPECT_FALSE(kit.board->claimed());
    EXPECT_FALSE(mirel2.board->claimed());
    EXPECT_FALSE(ocel.board->claimed());
}

TEST(ArbelDiscovery, TwoFreeKitsAreListedInUsbOrderAndAFailedChipSetRequestFailsTheListing)
{
    EmulatedKit first("ARBEL-A");
    EmulatedKit second("ARBEL-B");
    const auto found = ArbelDiscoverer().getDevices();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].serial_number, "ARBEL-A");
    EXPECT_EQ(found[1].serial_number, "ARBEL-B");

    emulation::FaultSwitch fault;
    fault.code = fxtree::request::ChipSetId;
    second.board->setFault(fault);
    EXPECT_THROW(ArbelDiscoverer().getDevices(), std::runtime_error);
    EXPECT_FALSE(first.board->claimed());
    EXPECT_FALSE(second.board->claimed());
}

// ---- the kit ------------------------------------------------------------------------

TEST(ArbelDevKit, TheMotherBoardHoldsOneDaughterBoardUnderItsRegisteredName)
{
    EmulatedKit emulated;
    Kit kit(emulated.info());
    EXPECT_EQ(kestrum::registeredName<Kit>(), "motherBoard::MotherBoard_arbel_arbel_daughter_board");
    EXPECT_EQ(kit.daughterBoardCount(), 1u);
    EXPECT_EQ(kit.getDaughterBoard(0).index(), 0);
    try {
        kit.getDaughterBoard(1);
        FAIL() << "slot 1 was answered";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Daughter board id exceeds the limit.");
    }
    // Nothing asked the ADC yet.
    EXPECT_TRUE(emulated.i2c().transfers(Adc).empty());
    EXPECT_TRUE(kit.getDaughterBoard(0).readPower().empty());
}

TEST(ArbelDevKit, ADescriptionOfAnotherDaughterBoardCountOrChipSetIsRefused)
{
    EmulatedKit emulated;
    for (std::uint8_t count : {0, 2}) EXPECT_THROW(Kit{emulated.info(count)}, std::invalid_argument) << int{count};
    EXPECT_FALSE(emulated.board->claimed());

    EmulatedKit mirel2("MIREL2", 4);
    EXPECT_THROW(Kit{mirel2.info()}, std::runtime_error);
    EXPECT_FALSE(mirel2.board->claimed());
}

TEST(ArbelDevKit, MeasurementsSelectTheirRailAndComeBackAsCurrentAndPower)
{
    EmulatedKit emulated;
    emulated.adc()->setSample(Ain0, 16384);
    emulated.adc()->setSample(Ain1, 16384);
    Kit kit(emulated.info());
    auto& board = kit.getDaughterBoard(0);

    board.initAdc();
    board.measureIoPower();
    board.measureCorePower();
    // Configuration (external reference, continuous, data rate 3), start; then per rail
    // its multiplexer code in the configuration, read data, and the read tagged with it,
    // under the request's number.
    const std::vector<I2cMasterModule::Transfer> expected{
        write({0x40, 0x0F}), write({0x08}), write({0x40, 0x6F}), write({0x10}), read(0x0'0310),
        write({0x40, 0x8F}), write({0x10}), read(0x1'0410)};
    EXPECT_EQ(emulated.adcTransfersOnce(expected.size()), expected);

    // Both answers before one reading: four records, the first answer's first.
    EXPECT_TRUE(sameReadings(gather(board, 4), std::vector<Reading>{{I, 0, 0.00125}, {P, 0, 0.003125}, {I, 1, 0.00125}, {P, 1, 0.001375}}));
    EXPECT_TRUE(board.readPower().empty());

    // The largest code is the largest current.
    emulated.adc()->setSample(Ain1, 0xFFFF);
    board.measureCorePower();
    EXPECT_TRUE(sameReadings(gather(board, 2), std::vector<Reading>{{I, 1, calculateCurrentConsumption(0xFFFF)},
                                                               {P, 1, calculateCurrentConsumption(0xFFFF) * 1.1}}));
}

TEST(ArbelDevKit, AReadingWhoseAnswerNeverComesRaisesNamingTheAdcAndTheNextOneWorks)
{
    EmulatedKit emulated;
    Kit kit(emulated.info());
    auto& board = kit.getDaughterBoard(0);
    board.setReplyTimeout(200ms);
    emulated.i2c().removeSlave(Adc); // the ADC goes silent

    board.measureIoPower();
    try {
        board.readPower();
        FAIL() << "a missing answer read as no measurement";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("ADS1119 at I2C address 0x40"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(board.readPower().empty()) << "the missing answer is no longer awaited";
}

// ---- the model, built on demand ------------------------------------------------------

TEST(ArbelDevKit, TheModelIsBuiltOnceWhenTwoThreadsAskAtOnce)
{
    EmulatedKit emulated;
    Kit kit(emulated.info());
    auto& board = kit.getDaughterBoard(0);
    board.setPowerUpPause(std::chrono::milliseconds(0));
    EXPECT_FALSE(board.hasModel());
    // The chip is held in reset and unpowered until the model is asked for.
    ASSERT_TRUE(eventually([&] { return emulated.chip->resetAsserted(); }));
    EXPECT_FALSE(emulated.chip->powered());
    const auto requestsBefore = emulated.chip->spiRequests();

    ArbelModel* seen[2] = {nullptr, nullptr};
    std::thread other([&] { seen[1] = &board.getModel(); });
    seen[0] = &board.getModel();
    other.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(&board.getModelSinkNode(), &seen[0]->getSinkNode());
    EXPECT_EQ(&board.getModelSourceNode(), &seen[0]->getSourceNode());
    // One bring-up: powered, out of reset, one version read.
    EXPECT_TRUE(emulated.chip->powered());
    EXPECT_FALSE(emulated.chip->resetAsserted());
    EXPECT_EQ(emulated.chip->spiRequests(), requestsBefore + 1);
    std::size_t powerWrites = 0;
    for (const auto& [address, value] : emulated.chip->moduleRegisterWrites())
        if (address == TolvaneModule::POWER) ++powerWrites;
    EXPECT_EQ(powerWrites, 1u);
}

TEST(ArbelDevKit, ASilentChipFailsTheModelBuildAndTheNextCallBuildsItAgain)
{
    EmulatedKit emulated;
    Kit kit(emulated.info());
    auto& board = kit.getDaughterBoard(0);
    board.setPowerUpPause(std::chrono::milliseconds(0));
    board.getIoModule().setCheckDeadline(std::chrono::milliseconds(100));
    emulated.chip->setSilent(true);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            board.getModelSourceNode();
            FAIL() << "a model was built over a silent chip";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Failed to communicate with Arbel!");
        }
        EXPECT_FALSE(board.hasModel());
    }
    emulated.chip->setSilent(false);
    board.getIoModule().setCheckDeadline(std::chrono::milliseconds(5000));
    EXPECT_NO_THROW(board.getModel());
    EXPECT_TRUE(board.hasModel());
}

TEST(ArbelDevKit, ModuleTwoReachesTheChipModuleAndModuleOneTheAdcAlone)
{
    EmulatedKit emulated;
    emulated.adc()->setSample(Ain0, 100);
    Kit kit(emulated.info());
    auto& board = kit.getDaughterBoard(0);
    // The chip answers on module 2, the ADC on module 1: each reaches only its own reader.
    EXPECT_TRUE(board.getIoModule().checkCommunication());
    board.initAdc();
    board.measureIoPower();
    EXPECT_TRUE(sameReadings(gather(board, 2), std::vector<Reading>{{I, 0, calculateCurrentConsumption(100)},
                                                                   {P, 0, calculateCurrentConsumption(100) * 2.5}}));
    EXPECT_TRUE(board.getIoModule().read().empty());
}

// The chip module's register, reset and raw SPI calls, with the link stopped and after
// an unplug: they wait for the link, and then they raise. A raw write of two packets
// answers for both.
TEST(ArbelDevKit, ModuleWritesWaitForAStoppedLinkAndRaiseAfterAnUnplug)
{
    EmulatedKit emulated;
    Kit kit(emulated.info());
    auto& module = kit.getDaughterBoard(0).getIoModule();
    const std::vector<testsupport::NamedWrite<TolvaneModule>> writes{
        {"write_config", [](TolvaneModule& m) { m.writeConfig(TolvaneModule::OPERATION_MODE, 0); }},
        {"assert_reset", [](TolvaneModule& m) { m.assertReset(); }},
        {"deassert_reset", [](TolvaneModule& m) { m.deassertReset(); }},
        {"write_spi_raw", [](TolvaneModule& m) { m.writeSpiRaw(Bytes(spi::rawBytesPerPacket + 1, 0)); }, 2},
    };
    testsupport::expectEachWaitsForTheLink(kit, module, writes);

    emulation::EmulatedBus::instance().unplug(*emulated.board);
    testsupport::expectEachUndelivered(module, writes);
}

TEST(ArbelDevKit, AConfigurationLandsInTheChipAsTheTranslationOfItsPaddedCopy)
{
    EmulatedKit emulated;
    Kit kit(emulated.info());
    auto& board = kit.getDaughterBoard(0);
    board.setPowerUpPause(std::chrono::milliseconds(0));
    auto& model = board.getModel();

    // Four reservoir neurons with the second synapse: the chip gets one padding neuron.
    configuration::ArbelConfiguration c;
    const auto matrix = [](std::size_t rows, std::size_t columns, int seed) {
        configuration::Matrix m;
        m.dimensions = {rows, columns};
        m.offsets = {columns, 1};
        m.values.resize(rows * columns);
        for (std::size_t i = 0; i < m.values.size(); ++i) m.values[i] = static_cast<std::int8_t>((i * 7 + seed) % 11 - 5);
        return m;
    };
    c.operation_mode = OperationMode::RealTime;
    c.synapse2_enable = true;
    c.clear_network_state = true;
    c.input.weights = matrix(2, 3, 1);
    c.input.syn2_weights = matrix(2, 3, 2);
    c.reservoir.weights = matrix(4, 4, 3);
    c.reservoir.syn2_weights = matrix(4, 4, 4);
    c.reservoir.neurons.assign(4, configuration::ReservoirNeuron{});
    c.reservoir.neurons[2].threshold = 77;
    c.readout.weights = matrix(4, 2, 5);
    c.readout.neurons.assign(2, configuration::OutputNeuron{});
    c.debug.monitor_neuron_v_mem = configuration::NeuronRange(3, 3);
    c.debug.monitor_neuron_spike = configuration::NeuronRange(0, 4);
    std::ostringstream report;
    ASSERT_TRUE(configuration::validate(c, report)) << report.str();

    // A step first moves the timestamp, which the configuration then restarts.
    model.write({event::TriggerProcessing{}});
    ASSERT_TRUE(emulated.chip->awaitProcessingSteps(1, std::chrono::seconds(20)));
    ASSERT_TRUE(eventually([&] { return emulated.chip->timestamp() != 0; }));
    model.applyConfiguration(c);

    auto padded = c;
    ASSERT_EQ(configuration::detail::applyIsyn2Workaround(padded), 1u);
    std::map<std::uint32_t, std::uint32_t> registers, memory;
    for (const auto& e : arbelConfigurationToEvent(padded)) {
        if (const auto* r = std::get_if<event::WriteRegisterValue>(&e)) registers[r->address] = r->data;
        if (const auto* m = std::get_if<event::WriteMemoryValue>(&e)) memory[m->address] = m->data;
    }
    ASSERT_FALSE(memory.empty());
    // The timestamp restart comes last: once it is there, every word before it is too.
    ASSERT_TRUE(eventually([&] { return emulated.chip->timestamp() == 0; }));
    for (const auto& [address, data] : registers)
        EXPECT_EQ(emulated.chip->chipRegister(static_cast<std::uint8_t>(address)), data) << "register " << address;
    for (const auto& [address, data] : memory) EXPECT_EQ(emulated.chip->memoryWord(address), data) << "word " << address;
    EXPECT_EQ(emulated.chip->operationMode(), static_cast<std::uint16_t>(OperationMode::RealTime));
    const auto ranges = arbelConfigToMemoryReadout(padded);
    ASSERT_FALSE(ranges.empty());
    const auto slots = emulated.chip->readoutSlots();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        SCOPED_TRACE("slot " + std::to_string(i));
        EXPECT_EQ(slots[i].enabled, i < ranges.size());
        if (i < ranges.size()) {
            EXPECT_EQ(slots[i].start, ranges[i].startAddress);
            EXPECT_EQ(slots[i].length, ranges[i].length);
        }
    }
    // The caller's configuration, not the padded one, is what the model keeps.
    EXPECT_EQ(model.getConfiguration().reservoir.neurons.size(), 4u);
}

TEST(ArbelDevKit, AFloodWhileNothingReadsOverflowsTheInboxByExactlyWhatTheBoardCounts)
{
    EmulatedKit emulated;
    Kit kit(emulated.info());
    auto& board = kit.getDaughterBoard(0);
    auto& model = board.getModel();
    graph::nodes::EventCounterSink<event::OutputEvent> counter;
    ASSERT_TRUE(model.getSourceNode().addDestination(counter.getInput()));
    // The model's worker is the chip module's one reader: held, the inbox has to overflow.
    model.stopRwThread();
    constexpr std::uint64_t wordsPerPacket = 256 / arbel::emulated::Chip::SpikeWordBytes;
    const std::uint64_t bound = board.getIoModule().inbox().bound();
    const std::uint64_t extra = 256; // packets past the bound
    std::vector<std::uint64_t> words(1024); // whole packets a round
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = arbel::emulated::spikeWord(static_cast<std::uint8_t>(i), static_cast<std::uint32_t>(i));
    emulated.chip->play(words, 0, (bound + extra) * wordsPerPacket / words.size());

    ASSERT_TRUE(eventually([&] { return board.droppedPackets() >= extra; }));
    ASSERT_TRUE(eventually([&] { return emulated.chip->wordsEmitted() == (bound + extra) * wordsPerPacket; }));
    EXPECT_EQ(board.getIoModule().inbox().size(), bound) << "the inbox holds its bound, the rest went";
    EXPECT_EQ(board.droppedPackets(), extra);
    EXPECT_EQ(board.getIoModule().droppedPackets(), extra);

    model.startRwThread();
    std::uint64_t counted = 0;
    ASSERT_TRUE(eventually([&] {
        counted += counter.getCount();
        return counted >= bound * wordsPerPacket;
    }));
    EXPECT_EQ(counted, bound * wordsPerPacket);
    EXPECT_EQ(emulated.chip->wordsEmitted(),
              counted + wordsPerPacket * board.droppedPackets() + counter.getDroppedEvents())
        << "every word emitted was counted or dropped where a client reads it";
}

// Past the inbox in full packets and in packets of random sizes: every word the chip sent
// is counted or dropped where a client reads it, in words.
TEST(ArbelDevKit, AFloodInPacketsOfAnySizeIsCountedOrDroppedWordForWord)
{
    std::vector<std::uint64_t> words(1024);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = arbel::emulated::spikeWord(static_cast<std::uint8_t>(i), static_cast<std::uint32_t>(i));
    for (const auto& seed : testsupport::fullAndRandomPackets) {
        EmulatedKit emulated;
        Kit kit(emulated.info());
        auto& board = kit.getDaughterBoard(0);
        testsupport::floodPastTheInbox(*emulated.chip, board.getModel(), board.getIoModule(),
                                       [&] { return kit.getLinkStatistics(); }, words, seed);
    }
}
