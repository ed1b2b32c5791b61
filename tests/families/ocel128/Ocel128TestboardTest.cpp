// The ocel128 test board on an emulated board (FX3 board with chip-set id 7 and the
// emulated sensor at module 2), through the whole USB road: discovery, opening and
// bring-up, the three packet kinds in their order, the sensor's answers and hostile
// packets with what they cost, and the model's configurations on the sensor's registers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "BoardWrites.hpp"
#include "EmulatedFx3.hpp"
#include "InboxFlood.hpp"
#include "emulation/Fx3Board.hpp"
#include "graph/SourceNode.hpp"
#include "ocel128/EventCodec.hpp"
#include "ocel128/Ocel128Nodes.hpp"
#include "ocel128/Ocel128Testboard.hpp"
#include "ocel128/Translation.hpp"
#include "ocel128/emulation/Chip.hpp"

using namespace std::chrono_literals;
using namespace ocel128::event;
using ocel128::configuration::Ocel128Configuration;
using ocel128::emulated::Chip;
using ocel128Testboard::Ocel128Testboard;
using testsupport::PluggedFx3;
namespace sensor = ocel128::emulated::words;
namespace linkword = emulation::linkword;

namespace {

// An emulated ocel128 test board on the emulated bus.
struct EmulatedBoard {
    PluggedFx3 plugged;
    std::shared_ptr<Chip> chip;

    explicit EmulatedBoard(std::string serial = "OCEL-1", std::uint8_t chipSetId = Chip::ChipSetId)
        : plugged(std::move(serial), chipSetId),
          chip(emulation::installChipModule<Chip>(emulation::gpifOf(plugged.board)))
    {
    }
    device::DeviceInfo info() const
    {
        device::DeviceInfo info(plugged.board->serialNumber(), plugged.board->busNumber(),
                                plugged.board->deviceAddress(), 0, ocel128Testboard::OCEL128_TEST_BOARD_NAME);
        info.daughter_board_num = 1;
        return info;
    }
};

// An opened board whose link runs and whose model's output fills a buffer.
struct RunningBoard {
    EmulatedBoard emulated;
    Ocel128Testboard board{emulated.info()};
    ocel128::nodes::BufferSinkNode buffer;
    Chip& chip = *emulated.chip;

    RunningBoard()
    {
        EXPECT_TRUE(board.getModelSourceNode().addDestination(buffer.getInputChannel()));
        board.startReaderWriter();
        EXPECT_TRUE(chip.awaitPackets(1, 30s)) << "the route packet";
    }
    std::vector<OutputEvent> take(std::size_t n)
    {
        auto events = buffer.getNEvents(n, 30000ms, {});
        EXPECT_EQ(events.size(), n);
        return events;
    }
    // What the sensor parsed, once it parsed n events.
    std::vector<InputEvent> parsed(std::size_t n)
    {
        EXPECT_TRUE(chip.awaitInputEvents(n, 30s)) << chip.inputEventCount() << " of " << n;
        return chip.inputEvents();
    }
    // Module 2's packets the sensor got after the route packet, as (extension, bytes).
    std::vector<std::pair<int, std::size_t>> wordPackets()
    {
        std::vector<std::pair<int, std::size_t>> out;
        for (const auto& p : chip.packets())
            if (linkword::format(p.header) == linkword::ExtendedFormat && linkword::extension(p.header) != 0)
                out.emplace_back(linkword::extension(p.header), p.payload.size());
        return out;
    }
};

} // namespace

TEST(Ocel128Discovery, ListsOnlyTheClaimableBoardsOfChipSet7)
{
    EmulatedBoard free("OCEL-FREE");
    PluggedFx3 mirel2("MIREL2", 4), five("FIVE", 5), eight("EIGHT", 8);
    EmulatedBoard held("OCEL-HELD");
    const auto holder = held.plugged.openUsb(); // another program has it

    const auto found = ocel128Testboard::Ocel128TestboardDiscoverer().getDevices();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].serial_number, "OCEL-FREE");
    EXPECT_EQ(found[0].usb_device_address, free.plugged.board->deviceAddress());
    EXPECT_EQ(found[0].device_type_name, "Ocel128Testboard");
    EXPECT_EQ(found[0].daughter_board_num, 1);
    EXPECT_FALSE(free.plugged.board->claimed()) << "closed again after the chip-set id request";
    EXPECT_FALSE(mirel2.board->claimed());
}

TEST(Ocel128Testboard, OpensOnlyAnOcel128BoardAtThePlaceItIsGiven)
{
    EmulatedBoard other("MIREL2", 4);
    auto info = other.info();
    try {
        Ocel128Testboard board(info);
        FAIL() << "a board of chip-set 4 was opened";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("answers chip-set id 4, not 7"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(other.plugged.board->claimed()) << "what was opened is closed again";
}

TEST(Ocel128Testboard, OpeningStartsNothingAndSetupBeforeTheLinkWaitsForIt)
{
    EmulatedBoard emulated;
    Ocel128Testboard board(emulated.info());
    EXPECT_EQ(board.outgoingQueue().size(), 1u) << "only the route packet, queued";
    const auto start = std::chrono::steady_clock::now();
    board.Setup();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms) << "two pauses of 100 ms";
    EXPECT_EQ(board.outgoingQueue().size(), 4u);
    EXPECT_EQ(emulated.chip->statistics().packets, 0u);

    board.startReaderWriter();
    ASSERT_TRUE(emulated.chip->awaitPackets(4, 30s));
    const auto packets = emulated.chip->packets();
    ASSERT_EQ(packets.size(), 4u);
    const std::uint32_t formats[] = {linkword::RouteFormat, linkword::RegisterPairFormat, linkword::ExtendedFormat,
                                     linkword::ExtendedFormat};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(linkword::format(packets[i].header), formats[i]) << i;
    EXPECT_EQ(emulated.chip->routeValues(), (std::vector<std::uint16_t>{64}));
    EXPECT_EQ(emulated.chip->moduleRegisterWrites(), (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{0, 15}}));
    EXPECT_EQ(emulated.chip->actions(), (std::vector<std::uint16_t>{1, 3}));
    EXPECT_TRUE(emulated.chip->logicResetReleased() && emulated.chip->dvsResetReleased());
    EXPECT_THROW(board.readWrite(), std::runtime_error) << "the link thread owns the endpoint";
}

// The bring-up and the module's register write, before the link starts and after the
// board is unplugged: they wait for the link, and then they raise.
TEST(Ocel128Testboard, SetupAndRegisterWritesWaitForTheLinkAndRaiseWhenItLosesThem)
{
    EmulatedBoard emulated;
    Ocel128Testboard board(emulated.info());
    const std::vector<testsupport::NamedWrite<Ocel128Testboard>> writes{
        {"setup", [](Ocel128Testboard& b) { b.Setup(); }, 3},
        {"write_config", [](Ocel128Testboard& b) { b.getIoModule().writeConfig(2, 3); }},
    };
    testsupport::expectEachWaitsForTheLink(board, board, writes);
    ASSERT_TRUE(emulated.chip->awaitPackets(5, 30s));
    EXPECT_EQ(emulated.chip->moduleRegisterWrites(),
              (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{0, 15}, {2, 3}}));

    emulation::EmulatedBus::instance().unplug(*emulated.plugged.board);
    testsupport::expectEachUndelivered(board, writes);
}

TEST(Ocel128Testboard, WordsReachTheSensorInTheirKindsSizesAndOrder)
{
    RunningBoard b;
    auto& module = b.board.getIoModule();
    std::vector<InputEvent> pixels;
    for (std::uint8_t i = 0; i < 43; ++i) pixels.push_back(KillSensorPixel{i, static_cast<std::uint8_t>(127 - i)});
    module.write(pixels);
    EXPECT_EQ(b.parsed(43), pixels);
    EXPECT_EQ(b.wordPackets(), (std::vector<std::pair<int, std::size_t>>{{1, 252}, {1, 6}}));

    // A register read before a pixel in the batch: the pixel's packet still goes first.
    module.write({});
    module.write({ReadRegisterValue{5}, ResetSensorPixel{1, 2}});
    const auto parsed = b.parsed(45);
    EXPECT_EQ(std::vector<InputEvent>(parsed.begin() + 43, parsed.end()),
              (std::vector<InputEvent>{ResetSensorPixel{1, 2}, ReadRegisterValue{5}}));
    EXPECT_EQ(b.wordPackets(), (std::vector<std::pair<int, std::size_t>>{{1, 252}, {1, 6}, {1, 6}, {4, 2}}))
        << "the empty batch sent nothing";

    // One event out of range refuses the whole batch: nothing reaches the sensor.
    EXPECT_THROW(module.write({KillSensorPixel{1, 2}, WriteRegisterValue{64, 0}}), std::invalid_argument);
    module.write({WriteFilterValue{0xFFFF, 127, 127}});
    const auto after = b.parsed(46);
    ASSERT_EQ(after.size(), 46u);
    EXPECT_EQ(after.back(), (InputEvent{WriteFilterValue{0xFFFF, 127, 127}}));
    EXPECT_EQ(b.chip.filterCounters(127, 127).current, 0xFFFF);
    EXPECT_EQ(b.chip.killedPixels().size(), 43u);
    EXPECT_EQ(b.chip.statistics().protocolErrors, 0u);
}

TEST(Ocel128Testboard, TheSensorsAnswersArriveAndHostilePacketsCostOnlyTheirBadParts)
{
    RunningBoard b;
    auto& model = b.board.getModel();
    std::vector<InputEvent> requests{WriteRegisterValue{5, 0x34}, ReadRegisterValue{5}, WriteFilterValue{100, 3, 4},
                                     WriteFilterValue{200, 3, 4}, ReadFilterValue{3, 4}};
    model.write(requests);
    // The filter words went first, so their answer comes first.
    EXPECT_EQ(b.take(3), (std::vector<OutputEvent>{FilterValueCurrent{200, 3, 4}, FilterValuePrevious{100, 3, 4},
                                                    RegisterValue{5, 0x34}}));

    // Two DVS words and a half word; a raw packet of 4 bytes gives nothing.
    const std::uint64_t dvs[] = {sensor::dvs(13, true, 100, 50, 305419896), sensor::dvs(1, false, 2, 3, 4)};
    b.chip.emitDvsWords(dvs, 4);
    b.chip.emitDvsWords({}, 4);
    // Filter records: one that is no filter value between two good ones, and 4 bytes more.
    const std::uint64_t records[] = {sensor::filterRecord(7, 1, 2, false), 0x1234, sensor::filterRecord(8, 1, 2, true)};
    b.chip.emitFilterRecords(records, 4);
    EXPECT_EQ(b.take(4), (std::vector<OutputEvent>{DvsEvent{13, true, 100, 50, 305419896}, DvsEvent{1, false, 2, 3, 4},
                                                    FilterValueCurrent{7, 1, 2}, FilterValuePrevious{8, 1, 2}}));
    auto& module = b.board.getIoModule();
    EXPECT_EQ(module.shortWords(), 3u);
    EXPECT_EQ(module.refusedRecords(), 1u);
    EXPECT_EQ(module.droppedPackets(), 0u);
    EXPECT_EQ(b.board.getModel().failedTurns(), 0u) << "the worker decoded it all without a throw";
}

TEST(Ocel128Testboard, ConfigurationsLeaveTheSensorsRegistersEqualToTheirTranslation)
{
    RunningBoard b;
    auto& model = b.board.getModel();
    Ocel128Configuration invalid;
    invalid.dvsLayer.destination = 9;
    try {
        model.applyConfiguration(invalid);
        FAIL() << "applied";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "destination layer must be in {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13}. Actual: 9\n"
                               "DVS Layer is configured incorrectly.\n");
    }

    const Ocel128Configuration configuration;
    model.applyConfiguration(configuration);
    const auto translation = ocel128ConfigurationToEvent(configuration);
    ASSERT_EQ(translation.size(), 20u);
    EXPECT_EQ(b.parsed(20), translation) << "the invalid one wrote nothing";
    const auto registers = b.chip.registers();
    for (const auto& event : translation) {
        const auto& write = std::get<WriteRegisterValue>(event);
        EXPECT_EQ(registers[write.index], write.data & 0xFF) << "register " << int{write.index};
    }
    EXPECT_EQ(b.wordPackets(), (std::vector<std::pair<int, std::size_t>>{{3, 80}}));

    // Two batches through the model's sink reach the sensor in order.
    graph::nodes::BasicSourceNode<InputEvent> producer;
    ASSERT_TRUE(producer.addDestination(model.getSinkNode().getInputChannel()));
    const std::vector<InputEvent> first{KillSensorPixel{1, 2}, WriteRegisterValue{3, 4}};
    const std::vector<InputEvent> second{ResetSensorPixel{5, 6}};
    producer.write(first);
    producer.write(second);
    const auto parsed = b.parsed(23);
    EXPECT_EQ(std::vector<InputEvent>(parsed.begin() + 20, parsed.end()),
              (std::vector<InputEvent>{KillSensorPixel{1, 2}, WriteRegisterValue{3, 4}, ResetSensorPixel{5, 6}}));
}

TEST(Ocel128Testboard, ScriptedDvsWordsWaitForBothResetReleases)
{
    RunningBoard b;
    std::vector<std::uint64_t> script;
    for (std::uint32_t i = 0; i < 300; ++i) script.push_back(sensor::dvs(0, i % 2 == 1, i % 128, 5, i));
    b.chip.play(script);
    auto& module = b.board.getIoModule();
    module.deassertLogicReset();
    ASSERT_TRUE(b.chip.awaitPackets(2, 30s));
    EXPECT_EQ(b.chip.wordsEmitted(), 0u) << "held until the DVS reset is released too";

    module.deassertDvsReset();
    const auto events = b.take(script.size());
    for (std::size_t i = 0; i < events.size(); ++i)
        ASSERT_EQ(events[i], decodeDvsEvent(script[i])) << i;
}

// Past the inbox in full packets and in packets of random sizes: every word the chip sent
// is counted or dropped where a client reads it, in words.
TEST(Ocel128Testboard, AFloodInPacketsOfAnySizeIsCountedOrDroppedWordForWord)
{
    std::vector<std::uint64_t> script(1024);
    for (std::uint32_t i = 0; i < script.size(); ++i)
        script.at(i) = sensor::dvs(static_cast<std::uint8_t>(i % 16), i % 3 == 0, static_cast<std::uint8_t>(i % 128),
                                   static_cast<std::uint8_t>(5 * i % 128), i);
    for (const auto& seed : testsupport::fullAndRandomPackets) {
        RunningBoard b;
        b.board.getIoModule().deassertLogicReset();
        b.board.getIoModule().deassertDvsReset(); // the sensor sends once both resets are released
        testsupport::floodPastTheInbox(b.chip, b.board.getModel(), b.board.getIoModule(),
                                       [&] { return b.board.getLinkStatistics(); }, script, seed);
    }
}
