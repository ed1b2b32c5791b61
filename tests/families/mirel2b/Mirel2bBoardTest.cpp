// The mirel2b test board, its chip module and its model, on an emulated test board (FX3
// board with chip-set id 8, its DAC and the emulated mirel2b chip) through the whole
// USB road, and the chip module alone on its queues where its packets are the subject.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "BoardWrites.hpp"
#include "CnnTestSupport.hpp"
#include "EmulatedFx3.hpp"
#include "InboxFlood.hpp"
#include "Mirel2bTestEquality.hpp"
#include "chip/ChipSuites.hpp"
#include "graph/BufferSinkNode.hpp"
#include "mirel2b/ConfigToEventTranslator.hpp"
#include "mirel2b/Mirel2bNodes.hpp"
#include "mirel2b/Mirel2bTestboard.hpp"
#include "mirel2b/Validation.hpp"
#include "mirel2b/emulation/Chip.hpp"
#include "tolvane/Tolvane.hpp"

using namespace std::chrono_literals;
using namespace mirel2b::event;
using mirel2b::configuration::MirelConfiguration;
using mirel2b::emulated::Chip;
using mirel2bTestboard::Mirel2bTestboard;
using mirel2bTestboard::TolvaneModule;
using testsupport::eventually;
using testsupport::PluggedFx3;
namespace words = mirel2b::emulated::words;
using Pairs = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

// Only the suites' helpers are used here; the suites run in the chip tests.
namespace chiptest {
// GoogleTest reports a parameterized suite that is defined but not instantiated as a failure. The
// included header defines these two, so they are exempted here.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ChipLinkModuleSuite);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ChipModelSuite);
} // namespace chiptest

namespace {

// ---- The chip module on its queues ----

struct ModuleOnQueues {
    // Declared before the module, which is constructed on it, so the queue exists first and is
    // destroyed last.
    tolvane::PacketQueue outgoing;
    TolvaneModule module{outgoing};
    ModuleOnQueues() { chiptest::drain(outgoing); } // the route packet

    // The register pairs of every packet queued since, and the actions.
    Pairs registerPairs()
    {
        // Four payload bytes make a pair, low byte first: 34 12 EF BE reads as {0x1234, 0xBEEF}.
        // Draining empties the queue, so a second call returns just what was queued in between.
        Pairs pairs;
        for (const auto& packet : chiptest::drain(outgoing)) {
            EXPECT_EQ(packet->format(), tolvane::PktFmt::registerPairs);
            for (std::size_t at = 0; at + 4 <= packet->count; at += 4)
                pairs.emplace_back(packet->payload[at] | packet->payload[at + 1] << 8,
                                   packet->payload[at + 2] | packet->payload[at + 3] << 8);
        }
        return pairs;
    }
    // Hands the module one raw packet from module 2 with eight bytes per word. extraBytes appends
    // filler, so a value below eight ends the packet in an incomplete word.
    void receiveWords(const std::vector<std::uint64_t>& outputWords, std::size_t extraBytes = 0)
    {
        auto bytes = chiptest::wordBytes<mirel2b::Family>(outputWords, 8);
        bytes.insert(bytes.end(), extraBytes, 0x5A);
        module.receive(chiptest::rawPacket(2, bytes));
    }
};

TEST(Mirel2bModule, ControlsAreSingleRegisterPacketsOrActions)
{
    struct Case {
        std::function<void(TolvaneModule&)> call;
        Pairs pairs;
    };
    // Rates and time units are sent as a 32-bit count, high half in the first register and low
    // half in the second. The count is the number of periods, rounded up, less one: 1 MHz from 25
    // MHz gives 25 - 1 = 24, and 1 Hz gives 24,999,999 = 381 * 65536 + 30783. A time unit counts
    // periods of 20 ns, so 1 us gives 50 - 1 = 49.
    const std::vector<Case> cases{
        {[](TolvaneModule& m) { m.setAverageClkRate(1'000'000); }, {{16, 0}, {17, 24}}},
        {[](TolvaneModule& m) { m.setBiasClkRate(3'000'000); }, {{32, 0}, {33, 8}}}, // ceil(7.33)
        {[](TolvaneModule& m) { m.setInOutInterfaceClkRate(25'000'000); }, {{48, 0}, {49, 0}}},
        {[](TolvaneModule& m) { m.setInOutInterfaceClkRate(1); }, {{48, 381}, {49, 30783}}},
        {[](TolvaneModule& m) { m.setTimestamperTimeUnit(1e-6); }, {{80, 0}, {81, 49}}},
        {[](TolvaneModule& m) { m.setTimestamperTimeUnit(1e-5); }, {{80, 0}, {81, 500}}}, // just above 500
        {[](TolvaneModule& m) { m.setTimestamperTimeUnit(1.0); }, {{80, 762}, {81, 61567}}},
        {[](TolvaneModule& m) { m.setAverageClk(true); }, {{18, 1}}},
        {[](TolvaneModule& m) { m.setBiasClk(false); }, {{34, 0}}},
        {[](TolvaneModule& m) { m.setInOutInterfaceClk(true); }, {{50, 1}}},
        {[](TolvaneModule& m) { m.setTimestamperEnable(true); }, {{82, 1}}},
        {[](TolvaneModule& m) { m.powerOn(); }, {{1, 31}}},
        {[](TolvaneModule& m) { m.writeConfig(0x1234, 0xBEEF); }, {{0x1234, 0xBEEF}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A fresh module for each case, so the pairs read back come from that call alone.
        ModuleOnQueues m;
        cases[i].call(m.module);
        EXPECT_EQ(m.registerPairs(), cases[i].pairs) << "case " << i;
    }

    // The parameterless calls send an action instead of a register pair. Each is listed with the
    // 16-bit code its packet must carry, low byte first in a two-byte payload.
    const std::vector<std::pair<void (TolvaneModule::*)(), std::uint16_t>> actions{
        {&TolvaneModule::resetAll, 0},       {&TolvaneModule::resetLogic, 1},
        {&TolvaneModule::disableDvs, 2},     {&TolvaneModule::enableDvs, 3},
        {&TolvaneModule::resetRegisters, 4}, {&TolvaneModule::pulseAverageClk, 16},
        {&TolvaneModule::pulseBiasClk, 32},  {&TolvaneModule::pulseInOutInterfaceClk, 48},
    };
    for (const auto& [call, code] : actions) {
        ModuleOnQueues m;
        (m.module.*call)();
        const auto packets = chiptest::drain(m.outgoing);
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0]->format(), tolvane::PktFmt::extended);
        EXPECT_EQ(packets[0]->moduleId(), 2);
        ASSERT_EQ(packets[0]->count, 2u);
        EXPECT_EQ(packets[0]->payload[0] | packets[0]->payload[1] << 8, code);
    }
}

TEST(Mirel2bModule, RatesAndTimeUnitsWithoutAMeaningfulCountAreRefusedWithNothingSent)
{
    // One module serves every refused call, so the single check for an empty queue afterwards
    // covers them together.
    ModuleOnQueues m;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (const std::int64_t rate : {std::int64_t{0}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min()}) {
        EXPECT_THROW(m.module.setAverageClkRate(rate), std::invalid_argument) << rate;
        EXPECT_THROW(m.module.setBiasClkRate(rate), std::invalid_argument) << rate;
        EXPECT_THROW(m.module.setInOutInterfaceClkRate(rate), std::invalid_argument) << rate;
    }
    // 2^32 periods of 20 ns is about 85.9 s.
    for (const double unit : {0.0, -1e-6, nan, inf, -inf, 86.0})
        EXPECT_THROW(m.module.setTimestamperTimeUnit(unit), std::invalid_argument) << unit;
    EXPECT_TRUE(m.outgoing.empty());
    m.module.setTimestamperTimeUnit(85.0);
    // 85 s is 4,250,000,000 periods of 20 ns; less one that is 0xFD51DA7F, which still fits into
    // the two 16-bit registers.
    EXPECT_EQ(m.registerPairs(), (Pairs{{80, 0xFD51}, {81, 0xDA7F}}));
}

TEST(Mirel2bModule, EightyFiveWordsFillOnePacketAndTheEightySixthStartsAnother)
{
    // A lone register write is 3 words; a run of router events of one pointer 1 word each
    // after the first 5.
    const auto batchOf = [](std::size_t words) {
        // The first five events take a word each and no more are added per event, so the overhead
        // is four words: 81 events make 85 words and 82 make 86. The check below confirms it, and
        // words must be at least 4 to keep the subtraction from wrapping.
        std::vector<InputEvent> events(words - 4, RouterEvent{1, 2, 3, 4});
        EXPECT_EQ(encodeInputInterfaceEvents(events).size(), words);
        return events;
    };
    // A word takes three bytes here, so 85 words fill 255 bytes and the 86th goes alone into a
    // packet of 3.
    for (const auto& [words, sizes] : std::vector<std::pair<std::size_t, std::vector<std::size_t>>>{
             {85, {255}}, {86, {255, 3}}}) {
        ModuleOnQueues m;
        m.module.write(batchOf(words));
        std::vector<std::size_t> got;
        for (const auto& packet : chiptest::drain(m.outgoing)) got.push_back(packet->count);
        EXPECT_EQ(got, sizes) << words << " words";
    }
    ModuleOnQueues m;
    m.module.write({});
    EXPECT_TRUE(m.outgoing.empty()) << "an empty batch sends nothing";
}

TEST(Mirel2bModule, RepliesAnswerTheOldestPendingRequestAndReadoutsComeWhenNoneWaits)
{
    ModuleOnQueues m;
    // Matching on: the switch waits for one reply, the read for one.
    m.module.write({WriteRegisterValue{12, 0, 14, 0x40}, ReadRegisterValue{0, 2, 3}});
    EXPECT_EQ(m.module.pendingRequestCount(), 2u);
    EXPECT_TRUE(m.module.isMatching());
    // The replies go to the requests in the order they were written, and a register value keeps
    // the low byte: 0x140 gives 0x40 and 0x1AB gives 0xAB. The spike in between uses up no
    // request. With none left, 0x2CD comes out whole as a readout.
    m.receiveWords({words::reply(0x140), words::reply(0x1AB), words::spike(1, 2, 3, 4, 5), words::reply(0x2CD)});
    EXPECT_EQ(m.module.read(), (std::vector<OutputEvent>{RegisterValue{12, 0, 14, 0x40}, RegisterValue{0, 2, 3, 0xAB},
                                                         Spike{1, 2, 3, 4, 5}, ReadoutValue{0x2CD}}));

    // A reset forgets what waits, and matching with it.
    for (void (TolvaneModule::*reset)() :
         {&TolvaneModule::resetAll, &TolvaneModule::resetRegisters, &TolvaneModule::resetContextSensitiveEventState}) {
        m.module.write({WriteRegisterValue{12, 0, 14, 0x80}, ReadRegisterValue{0, 2, 3}});
        (m.module.*reset)();
        EXPECT_EQ(m.module.pendingRequestCount(), 0u);
        EXPECT_FALSE(m.module.isMatching());
        // With nothing pending the same kind of word is a readout again, so the forgotten read
        // cannot claim it.
        m.receiveWords({words::reply(7)});
        EXPECT_EQ(m.module.read(), (std::vector<OutputEvent>{ReadoutValue{7}}));
        m.module.write({ReadRegisterValue{0, 2, 3}});
        EXPECT_EQ(m.module.pendingRequestCount(), 0u) << "not collected until matching is switched on again";
    }
}

TEST(Mirel2bModule, ABatchWhoseRequestsWouldPassTheBoundIsRefusedWholeAndCounted)
{
    ModuleOnQueues m;
    const std::size_t bound = mirel2b::ReplyCodec::maxPendingRequests;
    std::vector<InputEvent> batch{WriteRegisterValue{12, 0, 14, 0x40}};
    // The switch itself waits for a reply, so with this many reads the batch asks for bound + 1
    // answers.
    batch.insert(batch.end(), bound, ReadRegisterValue{0, 2, 3}); // one past the bound with the switch
    try {
        m.module.write(batch);
        FAIL() << "a batch past the bound was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find(std::to_string(bound)), std::string::npos) << e.what();
    }
    // The refusal comes before any effect: no packet is queued, no request is remembered, matching
    // stays off, and the counter alone moves.
    EXPECT_TRUE(m.outgoing.empty());
    EXPECT_EQ(m.module.pendingRequestCount(), 0u);
    EXPECT_FALSE(m.module.isMatching()) << "the refused switch did not switch";
    EXPECT_EQ(m.module.refusedBatches(), 1u);

    // Dropping one read leaves the switch and bound - 1 reads, which fills the bound exactly and
    // is accepted. One further read is then refused.
    batch.pop_back(); // exactly the bound
    m.module.write(batch);
    EXPECT_EQ(m.module.pendingRequestCount(), bound);
    EXPECT_THROW(m.module.write({ReadRegisterValue{0, 2, 3}}), std::invalid_argument);
    EXPECT_EQ(m.module.refusedBatches(), 2u);
    m.module.write({RouterEvent{1, 2, 3, 4}}); // asks for nothing: taken
    EXPECT_EQ(m.module.pendingRequestCount(), bound);
}

TEST(Mirel2bModule, HalfWordsAndOtherFormatsGiveNothingAndPacketsGoBackToThePool)
{
    ModuleOnQueues m;
    // Taken before the first packet, so the comparison at the end shows that the buffers of all
    // three packets were given back.
    const auto inUse = chiptest::buffersInUse();
    m.receiveWords({}, 4); // a 4-byte raw packet
    // The complete word is still decoded; the four bytes after it count as one short word, as do
    // the four bytes of the packet before.
    m.receiveWords({words::spike(1, 2, 3, 4, 5)}, 4);
    // The payload is a complete spike word, so the packet's format alone keeps it from becoming an
    // event. It does not count as a short word either.
    auto other = tolvane::Tolvane::getRawPacketBuffer(2, tolvane::HdrExtFmt::action, tolvane::PktFmt::extended);
    other->push_back(words::spike(0, 0, 0, 0, 0), 8);
    other->prepToSend();
    m.module.receive(std::move(other));
    EXPECT_EQ(m.module.read(), (std::vector<OutputEvent>{Spike{1, 2, 3, 4, 5}}));
    EXPECT_EQ(m.module.shortWords(), 2u);
    EXPECT_EQ(chiptest::buffersInUse(), inUse);
}

// ---- The board on an emulated test board ----

struct EmulatedTestboard {
    // Declared before chip because the chip module is installed on this board's interface.
    PluggedFx3 plugged;
    std::shared_ptr<Chip> chip;

    explicit EmulatedTestboard(std::string serial = "TB-1", std::uint8_t chipSetId = Chip::ChipSetId)
        : plugged(std::move(serial), chipSetId),
          chip(emulation::installChipModule<Chip>(emulation::gpifOf(plugged.board)))
    {
    }
    // Describes the emulated board by its own serial number, bus and address, which is what
    // Mirel2bTestboard is constructed from.
    device::DeviceInfo info() const
    {
        return device::DeviceInfo(plugged.board->serialNumber(), plugged.board->busNumber(),
                                  plugged.board->deviceAddress(), 0, mirel2bTestboard::MIREL2B_TESTBOARD_NAME);
    }
    std::vector<InputEvent> eventsOnceAtLeast(std::size_t n) { return cnn::inputEventsOnceAtLeast(*chip, n); }
};

using cnn::take;
// A pointer to the instance for this family's sink node and model, so the tests can call it with
// the model alone.
constexpr auto bufferOf = &cnn::bufferOf<mirel2b::nodes::BufferSinkNode, mirel2b::Mirel2bModel>;

TEST(Mirel2bTestboard, OpeningSendsNothingUntilTheLinkStartsThenTheRouteGoesFirst)
{
    EmulatedTestboard emulated;
    Mirel2bTestboard board(emulated.info());
    // A named vector, because the model's write takes its batch by non-const reference and a
    // temporary would not bind.
    std::vector<InputEvent> first{RouterEvent{1, 2, 3, 4}};
    board.getModel().write(first);
    board.getIoModule().powerOn();
    board.setVddIo(2.5);
    // The event, the power-on and the rail voltage were accepted above, yet neither the chip nor
    // the I2C bus has seen anything.
    EXPECT_EQ(emulated.chip->statistics().packets, 0u);
    EXPECT_TRUE(emulated.plugged.board->i2cMaster().transfers().empty());

    board.startReaderWriter();
    EXPECT_EQ(emulated.eventsOnceAtLeast(1), (std::vector<InputEvent>{RouterEvent{1, 2, 3, 4}}));
    // Three packets are due: the route, the event batch and the power-on. The rail voltage goes
    // over I2C and is not among them.
    ASSERT_TRUE(emulated.chip->awaitPackets(3, 30s));
    EXPECT_EQ(emulated.chip->routeValues(), std::vector<std::uint16_t>{64});
    // The shift binds tighter than the mask, so this reads the two bits of the header from bit 14
    // up.
    EXPECT_EQ(emulated.chip->packets().front().header >> 14 & 3, 2u) << "the route packet first";
    EXPECT_TRUE(eventually([&] { return emulated.chip->moduleRegister(1) == std::uint16_t{31}; }));
}

// Before the link starts the module's register and action calls return, their packets
// waiting behind the route packet; once the board is unplugged each raises.
TEST(Mirel2bTestboard, ModuleWritesBeforeTheLinkWaitForItAndAfterAnUnplugRaise)
{
    EmulatedTestboard emulated;
    Mirel2bTestboard board(emulated.info());
    auto& module = board.getIoModule();
    const auto writes = testsupport::cnnModuleWrites<TolvaneModule>();
    testsupport::expectEachWaitsForTheLink(board, module, writes);
    // One packet per write, and the route packet ahead of them.
    EXPECT_TRUE(emulated.chip->awaitPackets(1 + writes.size(), 30s));
    EXPECT_EQ(emulated.chip->actions().size(), 8u) << "resets, DVS switches and clock pulses";

    // The board object stays alive while its device disappears, so the same writes now have
    // nowhere to go and must raise.
    emulation::EmulatedBus::instance().unplug(*emulated.plugged.board);
    testsupport::expectEachUndelivered(module, writes);
}

TEST(Mirel2bTestboard, RailsWriteTheirCodesAndRefuseWhatTheDacCannotTake)
{
    EmulatedTestboard emulated;
    Mirel2bTestboard board(emulated.info());
    board.startReaderWriter();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Values above and below a rail's range as well as NaN and infinity. They are tried before the
    // accepted ones, so a stray transfer would show in the count at the end.
    const std::vector<std::pair<void (Mirel2bTestboard::*)(double), double>> refused{
        {&Mirel2bTestboard::setVddIo, 2.61},          {&Mirel2bTestboard::setVddIo, 1.72},
        {&Mirel2bTestboard::setVddRam, 1.31},         {&Mirel2bTestboard::setVddLogic, nan},
        {&Mirel2bTestboard::setVddPixelDigital, 0.3}, {&Mirel2bTestboard::setVddPixelAnalog, -std::numeric_limits<double>::infinity()},
    };
    for (const auto& [setter, volts] : refused) EXPECT_THROW((board.*setter)(volts), std::invalid_argument) << volts;
    board.setVddIo(2.5);
    board.setVddRam(1.2);
    board.setVddLogic(1.3);
    board.setVddPixelDigital(1.1);
    board.setVddPixelAnalog(0.391);
    EXPECT_EQ(board.railVoltages(), (std::vector<double>{2.5, 1.2, 1.3, 1.1, 0.391}));
    const auto dac = emulated.plugged.board->i2cMaster().slaveAs<emulation::Dac7678Model>(72);
    // The transfers complete in the background, so the test waits for one output before it
    // compares the others. 4095 is the highest code of this 12-bit DAC.
    EXPECT_TRUE(eventually([&] { return dac->outputCode(4) == 4095; }));
    EXPECT_EQ(dac->outputCode(0), 468);
    EXPECT_EQ(dac->outputCode(1), 451);
    EXPECT_EQ(dac->outputCode(2), 0);
    EXPECT_EQ(dac->outputCode(3), 901);
    // One transfer for each of the five accepted voltages.
    EXPECT_EQ(emulated.plugged.board->i2cMaster().transfers().size(), 5u) << "the refused ones sent nothing";
}

TEST(Mirel2bTestboard, TheDefaultConfigurationReachesTheChipEventForEvent)
{
    EmulatedTestboard emulated;
    Mirel2bTestboard board(emulated.info());
    board.startReaderWriter();
    const MirelConfiguration configuration;
    // The expected list comes from the translator itself, so this test covers the way to the chip
    // and the chip's decoding, not the register values.
    const auto expected = mirelConfigurationToEvent(configuration);
    ASSERT_FALSE(expected.empty());
    board.getModel().applyConfiguration(configuration);
    EXPECT_EQ(emulated.eventsOnceAtLeast(expected.size()), expected);
    EXPECT_EQ(emulated.chip->statistics().protocolErrors, 0u) << emulated.chip->statistics().lastProtocolError;
}

TEST(Mirel2bTestboard, AnInvalidConfigurationRaisesItsExactReportAndWritesNothing)
{
    EmulatedTestboard emulated;
    Mirel2bTestboard board(emulated.info());
    board.startReaderWriter();
    MirelConfiguration invalid;
    // A single field is out of range, so the report has one cause.
    invalid.cnn_layers[3].threshold_high = -1;
    const auto [valid, report] = mirel2b::validateConfiguration(invalid);
    ASSERT_FALSE(valid);
    try {
        board.getModel().applyConfiguration(invalid);
        FAIL() << "an invalid configuration was applied";
    } catch (const std::runtime_error& e) {
        // The exception's text must be the validator's report word for word, with nothing put
        // before or after it.
        EXPECT_EQ(std::string(e.what()), report);
    }
    // Events reach the chip in the order they are written. If the marker is the first to arrive,
    // the refused configuration sent nothing ahead of it.
    std::vector<InputEvent> marker{KillSensorPixel{1, 2}};
    board.getModel().write(marker);
    EXPECT_EQ(emulated.eventsOnceAtLeast(1), marker) << "nothing of the invalid one went before it";
}

TEST(Mirel2bTestboard, ScriptedWordsLeaveTheSourceNodeWithTheirFields)
{
    EmulatedTestboard emulated;
    Mirel2bTestboard board(emulated.info());
    // The buffer is attached before the link starts, so no output of the chip can pass before
    // something collects it.
    auto buffer = bufferOf(board.getModel());
    board.startReaderWriter();
    // The values lie at or near the ends of their fields, such as -128 for a weight and 32767 for
    // a bias, so a lost sign or a cut bit would show. filterDvs takes 5 and 6 in the opposite
    // order to the fields of FilterDvsEvent.
    emulated.chip->play({words::spike(2, 5, 3, 4, 10), words::spike(8, 1023, 63, 63, 11), words::dvs(true, 127, 0, 12),
                         words::filterCurrent(0xBEEF), words::filterDvs(true, 5, 6), words::neuronValue(7, true, -3),
                         words::weightValue(200, false, -128), words::biasValue(31, true, 32767)});
    EXPECT_EQ(take(*buffer, 8),
              (std::vector<OutputEvent>{Spike{2, 5, 3, 4, 10}, Spike{8, 1023, 63, 63, 11}, DvsEvent{true, 127, 0, 12},
                                        FilterValueCurrent{0xBEEF}, FilterDvsEvent{6, 5, true}, NeuronValue{7, true, -3},
                                        WeightValue{200, false, -128}, BiasValue{31, true, 32767}}));
}

TEST(Mirel2bTestboard, WhileTheChipAnswersRegisterReadsBecomeItsRegistersAndAfterAResetReadouts)
{
    EmulatedTestboard emulated;
    Mirel2bTestboard board(emulated.info());
    auto buffer = bufferOf(board.getModel());
    board.startReaderWriter();
    // Six events give seven outputs. The first switches the answers on and is answered itself;
    // after that the write of 77 and the read of the same register together give three equal
    // values. The memory, neuron and filter were not written, so they read 0, and their answers
    // carry the address asked for, such as 100 and 17.
    std::vector<InputEvent> batch{WriteRegisterValue{12, 0, 14, 0x40}, WriteRegisterValue{3, 1, 2, 77},
                                  ReadRegisterValue{3, 1, 2}, ReadMemoryValue{1, 2, 3, 1, 100},
                                  ReadNeuronValue{2, 9, 17}, ReadFilterValue{4, 5}};
    board.getModel().write(batch);
    EXPECT_EQ(take(*buffer, 7),
              (std::vector<OutputEvent>{RegisterValue{12, 0, 14, 0x40}, RegisterValue{3, 1, 2, 77},
                                        RegisterValue{3, 1, 2, 77}, RegisterValue{3, 1, 2, 77},
                                        MemoryValue{1, 2, 3, 100, 0}, NeuronValue{17, false, 0},
                                        FilterValueCurrent{0}}));
    EXPECT_EQ(board.getIoModule().pendingRequestCount(), 0u);

    // The reset switches the chip's answers off and forgets what waits: a reply word is a readout.
    board.getIoModule().resetAll();
    // Waits until the chip has carried out the reset, so the word played next meets both sides
    // with matching off.
    EXPECT_TRUE(eventually([&] { return !emulated.chip->answersRequests(); }));
    emulated.chip->play({words::reply(0x1234)});
    EXPECT_EQ(take(*buffer, 1), (std::vector<OutputEvent>{ReadoutValue{0x1234}}));
}

TEST(Mirel2bTestboard, WritesReadsAndResetsAtOnceKeepThePairing)
{
    EmulatedTestboard emulated;
    Mirel2bTestboard board(emulated.info());
    auto buffer = bufferOf(board.getModel());
    board.startReaderWriter();
    auto& module = board.getIoModule();
    // Ends both loops below; atomic because this thread writes it while the other two read it.
    std::atomic<bool> done{false};
    std::thread resetter([&] {
        while (!done) module.resetContextSensitiveEventState();
    });
    std::thread reader([&] {
        while (!done) module.read();
    });
    // Each round switches matching on, asks for a register and switches matching off, while one
    // thread keeps resetting that state and another keeps taking events out. Fifty rounds of three
    // events make the 150 awaited below.
    for (int i = 0; i < 50; ++i) {
        std::vector<InputEvent> batch{WriteRegisterValue{12, 0, 14, 0x40}, ReadRegisterValue{3, 1, 2},
                                      WriteRegisterValue{12, 0, 14, 0}};
        board.getModel().write(batch);
    }
    // Not fatal on purpose of the joins below: returning here would destroy two joinable threads,
    // which ends the program through std::terminate.
    EXPECT_TRUE(emulated.chip->awaitInputEvents(150, 30s));
    done = true;
    resetter.join();
    reader.join();
    // Both threads have finished, so nothing can add or remove a request between this reset and
    // the check.
    module.resetAll();
    EXPECT_EQ(module.pendingRequestCount(), 0u);
}

TEST(Mirel2bTestboard, TheDiscovererListsOnlyClaimableTestboardsOnce)
{
    EmulatedTestboard free("TB-FREE");
    EmulatedTestboard held("TB-HELD");
    PluggedFx3 mirel2Kit("KIT", 4);
    PluggedFx3 other("OTHER", 7);
    // Holds the claim until the end of the test; if it were released earlier, the board would be
    // free to be listed.
    const auto holder = held.plugged.openUsb(); // another program has it

    const auto found = mirel2bTestboard::Mirel2bTestboardDiscoverer().getDevices();
    // Of the four boards one is held and two have other chip-set ids, which leaves one.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].serial_number, "TB-FREE");
    EXPECT_EQ(found[0].device_type_name, "Mirel2bTestboard");
    EXPECT_EQ(found[0].daughter_board_num, 1);
    // Looking for devices must not leave a claim behind, or the board found could not be opened
    // afterwards.
    EXPECT_FALSE(free.plugged.board->claimed());
}

TEST(Mirel2bTestboard, OpeningAnotherBoardIsRefused)
{
    PluggedFx3 mirel2Kit("KIT", 4);
    // The info names the mirel2b test board although the device has chip-set id 4, so the refusal
    // has to come from the id and not from the name.
    const device::DeviceInfo info(mirel2Kit.board->serialNumber(), mirel2Kit.board->busNumber(),
                                  mirel2Kit.board->deviceAddress(), 0, mirel2bTestboard::MIREL2B_TESTBOARD_NAME);
    try {
        Mirel2bTestboard board(info);
        FAIL() << "a board of chip-set id 4 was opened";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("chip-set id 4"), std::string::npos) << e.what();
    }
    // The constructor threw, so no board object exists whose destructor could give up the claim;
    // it must already be released.
    EXPECT_FALSE(mirel2Kit.board->claimed()) << "closed again";
}

// Past the inbox in full packets and in packets of random sizes: every word the chip sent
// is counted or dropped where a client reads it, in words.
TEST(Mirel2bTestboard, AFloodInPacketsOfAnySizeIsCountedOrDroppedWordForWord)
{
    // 1024 different spikes: the second field is i itself, and the others wrap at 8 and 64. For i
    // = 10 the word is spike(2, 10, 10, 6, 0), since 70 modulo 64 is 6.
    std::vector<std::uint64_t> script(1024);
    for (std::uint32_t i = 0; i < script.size(); ++i)
        script[i] = words::spike(static_cast<std::uint8_t>(i % 8), static_cast<std::uint16_t>(i),
                                 static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>(7 * i % 64), 0);
    for (const auto& seed : testsupport::fullAndRandomPackets) {
        // Chip, board and link are new for each seed, so the counters compared start from zero.
        EmulatedTestboard emulated;
        Mirel2bTestboard board(emulated.info());
        board.startReaderWriter();
        // The link statistics are passed as a callable, so the helper gets the current figures
        // whenever it asks and not a copy taken before the flood.
        testsupport::floodPastTheInbox(*emulated.chip, board.getModel(), board.getIoModule(),
                                       [&] { return board.getLinkStatistics(); }, script, seed);
    }
}

} // namespace
