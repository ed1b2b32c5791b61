// Both corvex2 boards end to end against the emulated FPGA behind the USB seam: the
// packets they send as the FPGA decodes them, what they read back, hostile packets,
// queue caps, configure and reset, and the model writing through them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <type_traits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corvex2/Corvex2DevBoard.hpp"
#include "corvex2/Corvex2DeviceWords.hpp"
#include "corvex2/Corvex2Stack.hpp"
#include "corvex2/emulation/Corvex2FpgaHandle.hpp"
#include "emulation/PluggedOpalKellyModule.hpp"

using namespace corvex2;
using namespace std::chrono_literals;
using corvex2::emulated::Corvex2FpgaHandle;

namespace {

// An upper limit for the waits below, not a delay: they return as soon as their condition holds,
// so only a failing test takes this long.
constexpr auto Wait = 10s;

// A bit file in the temporary directory, removed with the object.
struct BitFile {
    std::filesystem::path path;
    BitFile()
    {
        // The process id keeps test processes running side by side apart, and the counter keeps
        // apart the files of one process.
        path = std::filesystem::temp_directory_path() /
               ("ostrel-corvex2-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".bit");
        const std::vector<char> file{'h', 'e', 'a', 'd', '\xFF', 1, 2, 3, '\xFF', 9};
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its path is handed out.
        std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
    }
    ~BitFile() { std::filesystem::remove(path); }
    static inline int counter = 0;
};

// An emulated module plugged in under its own serial, with the board under test opened on it. The
// member order matters: members are initialised as declared, the board needs the bus number and
// address of the plugged module, and fpga refers to the chip inside that module.
template <class Board>
struct Rig {
    // A serial of its own: rigs may be plugged in at once.
    const std::string serial = "CVX2-" + std::to_string(++rigs);
    emulation::PluggedOpalKellyModule plugged;
    std::unique_ptr<Board> board;
    Corvex2FpgaHandle& fpga;

    // With configure false the link stays stopped, which the tests use to look at a fresh board,
    // to provoke configuration failures or to fill the outgoing queue with nothing draining it.
    explicit Rig(Corvex2QueueBounds bounds = {}, bool configure = true)
        : plugged(emulation::plugOpalKellyModule(emulated::VendorId,
                                                 std::is_same_v<Board, Corvex2Stack> ? emulated::StackProductId
                                                                                      : emulated::DevBoardProductId,
                                                 serial)),
          board(std::make_unique<Board>(
              device::DeviceInfo(serial, plugged.busNumber(), plugged.deviceAddress(), 0, "corvex2"), bounds)),
          fpga(dynamic_cast<Corvex2FpgaHandle&>(*plugged.chip()))
    {
        // Must come before configureOpalKelly, or the configuration would run with the board's own
        // pause.
        board->device().setConfigurationPause(0ms);
        if (configure) {
            // The bit file lives only for this block, so it is gone from the disk once the board
            // is configured.
            const BitFile bit;
            EXPECT_TRUE(board->configureOpalKelly(bit.path.string()));
        }
    }
    ~Rig()
    {
        // The board goes first, while its module is still plugged in; the other way round its
        // teardown would run against an unplugged device.
        board.reset();
        plugged.unplug();
    }
    static inline int rigs = 0;

    // The module configuration writes (address, value) the FPGA received.
    std::vector<std::uint16_t> registerWrites(std::size_t n)
    {
        // n counts writes, while the list returned holds two entries for each, so callers pass
        // half the length they expect. EXPECT is used because a fatal assertion cannot stand in a
        // function that returns a value; after a timeout the caller gets what has arrived.
        EXPECT_TRUE(fpga.fpga().awaitRegisterWrites(n, Wait));
        return fpga.moduleRegisterWrites();
    }
    std::vector<emulation::ChipModule::Packet> packets(std::size_t n)
    {
        // Waits for n packets but returns what is there, which may be more; a test that needs an
        // exact number has to check the size too.
        EXPECT_TRUE(fpga.fpga().awaitPackets(n, Wait));
        return fpga.fpga().packets();
    }
};

std::vector<std::uint32_t> payloadWords(const emulation::ChipModule::Packet& packet)
{
    // Whole words only: the division drops up to three trailing bytes. The copy takes the bytes in
    // host order, so the expected values below assume a little-endian host.
    std::vector<std::uint32_t> words(packet.payload.size() / 4);
    std::memcpy(words.data(), packet.payload.data(), words.size() * 4);
    return words;
}

// Polls the condition until it holds or Wait has passed. Many callers take a packet off a queue
// inside the condition and keep it in a captured variable; that works because polling stops at the
// first success, so no second packet is taken.
template <class F>
bool eventually(F condition)
{
    const auto end = std::chrono::steady_clock::now() + Wait;
    while (!condition()) {
        // The time is checked only after a failed try, so the condition runs at least once.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

// ---- Development board ---------------------------------------------------------------

TEST(Corvex2DevBoard, ANewBoardReportsOneIdleChip)
{
    Rig<Corvex2DevBoard> rig({}, false);
    auto& b = *rig.board;
    EXPECT_EQ(b.getDeviceTypeName(), "CORVEX2 DevBoard");
    EXPECT_EQ(b.getNumberOfChips(), 1u);
    EXPECT_EQ(b.getSadcSamplePeriod_ms(), 1.0);
    EXPECT_EQ(b.getSadcValues(0), (std::array<std::uint32_t, 64>{}));
    EXPECT_TRUE(b.getErrorEvents().empty());
    EXPECT_TRUE(b.outputRead().empty());
    for (unsigned bus = 0; bus < 8; ++bus) EXPECT_FALSE(b.getOutputEnableStatus(BusId(bus)));
    // Bus 8 is one past the loop above, and value 64 is one past the 64 samples of a chip.
    EXPECT_THROW(b.getOutputEnableStatus(BusId(8)), std::out_of_range);
    EXPECT_THROW(b.getSadcValue(0, 64), std::out_of_range);
    EXPECT_EQ(b.getFiringRates(0, 0), (std::array<std::uint32_t, 256>{}));
    // This board answers 0 for a chip, core and neuron it does not have, where the stack board
    // raises for neuron 256.
    EXPECT_EQ(b.getFiringRate(3, 9, 999), 0u);
    EXPECT_FALSE(b.isRunning()) << "the link waits for configureOpalKelly";
}

TEST(Corvex2DevBoard, ModuleConfigurationOutputEnablesAndTheSadcPeriodAsTheFpgaReceivesThem)
{
    Rig<Corvex2DevBoard> rig;
    auto& b = *rig.board;
    // Each enable sends the whole mask as it stands, not just the changed bit: DVS gives 0x40, II
    // adds bit 1 for 0x42, and dropping DVS leaves 0x02.
    b.enableOutput(BusId::DVS, true);
    b.enableOutput(BusId::II, true);
    b.enableOutput(BusId::DVS, false);
    b.setFpgaCorvex2ModuleConfig(Corvex2ModuleConfigGroup::SadcRateCalc, Corvex2ModuleConfigName::ENABLE_MASK, 5);
    b.setFpgaCorvex2ModuleConfig(Corvex2ModuleConfigGroup::Global, Corvex2ModuleConfigName::ENABLE_MASK, 0x180);
    EXPECT_EQ(b.setSadcSamplePeriod_ms(0.0), 0.0);
    // A period goes out as a 32-bit cycle count in two writes, the high half first. 1 ms is 100800
    // cycles, or 0x189C0, so 0xE000 gets 0x0001 and 0xE001 gets 0x89C0.
    EXPECT_EQ(b.setSadcSamplePeriod_ms(1.0), 1.0);
    // 0.00001 ms would be 1.008 cycles; one cycle is sent, and the period that one cycle really
    // lasts is returned and kept.
    EXPECT_EQ(b.setSadcSamplePeriod_ms(0.00001), 1 / 100800.0) << "truncated to whole cycles";
    EXPECT_EQ(b.getSadcSamplePeriod_ms(), 1 / 100800.0);
    b.setFpgaCorvex2ModuleConfig(Corvex2ModuleConfigGroup::BusFpgaToDvs, Corvex2ModuleConfigName::UP_TO_DOWN_CYCLES,
                                 0x84);
    const std::vector<std::uint16_t> expected{0x0000, 0x40,   0x0000, 0x42,   0x0000, 0x02,   0x0000, 0x180,
                                              0xE000, 0,      0xE001, 0,      0xE000, 0x0001, 0xE001, 0x89C0,
                                              0xE000, 0,      0xE001, 1,      0xC003, 0x84};
    EXPECT_EQ(rig.registerWrites(expected.size() / 2), expected);
    // The mask 0x180 written directly has bit 7 set, which is sADC, and bit 1 clear, which is II,
    // so the board's own record follows the raw write.
    EXPECT_TRUE(b.getOutputEnableStatus(BusId::sADC));
    EXPECT_FALSE(b.getOutputEnableStatus(BusId::II)) << "the mask sent replaces the enables";
    const auto packets = rig.packets(11);
    // The fourth packet is the mask write: the address 0x0000 in the low two bytes, then 0x0180
    // with its low byte first.
    EXPECT_EQ(packets.at(3).payload, (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x01}));
}

TEST(Corvex2DevBoard, ValuesThatNameNothingOrDoNotFitAreRefusedBeforeAnythingIsSent)
{
    Rig<Corvex2DevBoard> rig;
    auto& b = *rig.board;
    // The last period is too long rather than malformed: 42610 ms times 100800 cycles is
    // 4,295,088,000, just over what 32 bits hold.
    const double periods[] = {-1.0, std::nan(""), std::numeric_limits<double>::infinity(), 42610.0};
    for (const double p : periods) EXPECT_THROW(b.setSadcSamplePeriod_ms(p), std::invalid_argument) << p;
    EXPECT_EQ(b.getSadcSamplePeriod_ms(), 1.0);
    EXPECT_THROW(b.setFpgaCorvex2ModuleConfig(Corvex2ModuleConfigGroup(15), Corvex2ModuleConfigName::ENABLE_MASK, 1),
                 std::invalid_argument);
    EXPECT_THROW(b.setFpgaCorvex2ModuleConfig(Corvex2ModuleConfigGroup::Global, Corvex2ModuleConfigName(4), 1),
                 std::invalid_argument);
    EXPECT_THROW(b.enableOutput(BusId(8), true), std::invalid_argument);
    EXPECT_THROW(b.otherInterfaceWriteEvents(BusId(9), {1, 2}), std::invalid_argument);
    EXPECT_THROW(b.sendReset(ResetType(0), 1), std::invalid_argument);
    EXPECT_THROW(b.sendReset(ResetType(4), 1), std::invalid_argument);
    try {
        b.otherInterfaceWriteEvents(BusId::II, {1, 2, 3});
        ADD_FAILURE() << "an odd count was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("events.size() % 2 == 0"), std::string::npos) << e.what();
    }
    // Bit 40 is the first one past a five-byte slot. The word 1 before it would fit, but the call
    // is refused as a whole.
    EXPECT_THROW(b.inputInterfaceWriteRaw(0, {1, std::uint64_t{1} << 40}), std::invalid_argument);
    // This board has one chip, so a mask that names a second one, or none, is answered with false
    // rather than an exception.
    EXPECT_FALSE(b.sendReset(ResetType::LogicReset, 0b11));
    EXPECT_FALSE(b.sendReset(ResetType::LogicReset, 0));
    // A fence: everything refused above would have reached the FPGA before it.
    ASSERT_TRUE(b.sendReset(ResetType::ConfigReset, 0b1));
    ASSERT_TRUE(rig.fpga.awaitResets(1, 10000));
    EXPECT_EQ(rig.fpga.packetsReceived(), 1u);
    EXPECT_EQ(rig.fpga.resets(), (std::vector<int>{3, 0})) << "the configuration reset goes with code 3";
    EXPECT_EQ(payloadWords(rig.fpga.fpga().packets().at(0)), std::vector<std::uint32_t>{3});
}

TEST(Corvex2DevBoard, DeviceWordsGoInFiveByteSlotsAndEventWordsInPairs)
{
    Rig<Corvex2DevBoard> rig;
    auto& b = *rig.board;
    std::vector<std::uint64_t> words;
    // The row number is put into the word from bit 12 on as its content, so that row 51 can be
    // read back as 51 below.
    for (std::uint32_t r = 0; r < 52; ++r) words.push_back(EventGenerators::genProgramDvsLutEvent(r, {}) | r << 12);
    b.inputInterfaceWriteRaw(7, {});
    b.inputInterfaceWriteRaw(7, words);
    b.otherInterfaceWriteEvents(BusId::N, {0xFFFFFFFF, 7});
    b.calibrationDacWrite(0x1234);
    // The DAC write is not among these three packets, so its arrival is awaited separately further
    // down.
    const auto packets = rig.packets(3);
    ASSERT_EQ(packets.size(), 3u) << "no packet for no words";
    // 51 slots of five bytes make 255 bytes; the 52nd word goes alone into the second packet. The
    // chip index 7 has no effect on this board.
    EXPECT_EQ(packets[0].payload.size(), 255u);
    EXPECT_EQ(packets[1].payload.size(), 5u);
    // The top bit of the first event word is cleared on the way out, while the second word of the
    // pair passes unchanged.
    EXPECT_EQ(payloadWords(packets[2]), (std::vector<std::uint32_t>{0x7FFFFFFF, 7}));
    ASSERT_TRUE(rig.fpga.awaitDecodedWords(52, 10000));
    EXPECT_EQ(rig.fpga.dvsLut(0, 51), std::int64_t{51});
    EXPECT_EQ(rig.fpga.protocolErrors(), 0u);
    ASSERT_TRUE(eventually([&] { return !rig.fpga.dacCodes().empty(); }));
    EXPECT_EQ(rig.fpga.dacCodes(), std::vector<int>{0x1234});
}

TEST(Corvex2DevBoard, ReadsBackErrorEventsOutputPacketsAndSadcValues)
{
    Rig<Corvex2DevBoard> rig;
    auto& b = *rig.board;
    rig.fpga.sendErrorEvents({0x0504030201, 0xFFFFFFFFFF});
    rig.fpga.sendErrorEvents({0x42});
    rig.fpga.sendOutputWords({1, 2, 3});
    rig.fpga.sendOutputWords({4});
    std::vector<std::uint64_t> first;
    // One call hands out one packet, so the assignment inside the condition has to keep what it
    // took; asking again afterwards would give the next packet or nothing.
    ASSERT_TRUE(eventually([&] { return !(first = b.getErrorEvents()).empty(); }));
    EXPECT_EQ(first, (std::vector<std::uint64_t>{0x0504030201, 0xFFFFFFFFFF}));
    // The second packet may still be on its way.
    std::vector<std::uint64_t> second;
    ASSERT_TRUE(eventually([&] { return !(second = b.getErrorEvents()).empty(); }));
    EXPECT_EQ(second, std::vector<std::uint64_t>{0x42});
    EXPECT_TRUE(b.getErrorEvents().empty());
    std::vector<std::uint32_t> out;
    ASSERT_TRUE(eventually([&] { return !(out = b.outputRead()).empty(); }));
    EXPECT_EQ(out, (std::vector<std::uint32_t>{1, 2, 3}));
    ASSERT_TRUE(eventually([&] { return !(out = b.outputRead()).empty(); }));
    EXPECT_EQ(out, std::vector<std::uint32_t>{4});
    // Six bytes make one word, 0x04030201, and two bytes left over, which count as one short part.
    rig.fpga.fpga().sendOutputBytes({1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(eventually([&] { return !(out = b.outputRead()).empty(); }));
    EXPECT_EQ(out, std::vector<std::uint32_t>{0x04030201}) << "the trailing part short of a word is dropped";
    EXPECT_EQ(b.receiveCounts().shortOutputParts, 1u);

    std::vector<std::uint32_t> sample(64);
    // The high bits are set so that the comparison fails if the board masks them off as a chip
    // index.
    for (std::uint32_t i = 0; i < 64; ++i) sample[i] = 0xFC000000 | i; // no chip field on this board
    rig.fpga.setSadcValues(0, sample);
    b.enableOutput(BusId::sADC, true);
    // Waits on the last of the 64 values, so the whole sample is in when the array is compared.
    // Chip 3 reads the same values as chip 0 here.
    ASSERT_TRUE(eventually([&] { return b.getSadcValue(3, 63) == sample[63]; }));
    const auto values = b.getSadcValues(0);
    EXPECT_EQ(std::vector<std::uint32_t>(values.begin(), values.end()), sample);
}

TEST(Corvex2DevBoard, HostilePacketsAreDroppedAndCountedAndQueuesKeepTheirCaps)
{
    // Room for two output packets and one error packet: of the three and two sent, one of each
    // must be dropped. The reads below show that the earlier packets stay and the newest is
    // refused.
    Rig<Corvex2DevBoard> rig(Corvex2QueueBounds{2, 1});
    auto& b = *rig.board;
    rig.fpga.sendHostile("short");
    rig.fpga.sendHostile("type");
    for (int i = 0; i < 3; ++i) rig.fpga.sendOutputWords({static_cast<std::uint32_t>(i)});
    for (int i = 0; i < 2; ++i) rig.fpga.sendErrorEvents({static_cast<std::uint64_t>(i)});
    // The counters are awaited before anything is read, because taking a packet early would make
    // room for one that should be dropped.
    ASSERT_TRUE(eventually([&] {
        const auto c = b.receiveCounts();
        return c.outputPacketsDropped == 1 && c.errorPacketsDropped == 1 && c.shortMeasurements == 1 &&
               c.unknownPackets == 1;
    }));
    EXPECT_EQ(b.getSadcValues(0), (std::array<std::uint32_t, 64>{})) << "nothing of the short sample";
    EXPECT_EQ(b.outputRead(), std::vector<std::uint32_t>{0});
    EXPECT_EQ(b.outputRead(), std::vector<std::uint32_t>{1});
    EXPECT_TRUE(b.outputRead().empty());
    EXPECT_EQ(b.getErrorEvents(), std::vector<std::uint64_t>{0});
    EXPECT_TRUE(b.getErrorEvents().empty());
}

TEST(Corvex2DevBoard, ConfigureFailuresLeaveTheLinkStoppedAndResetRestartsARunningLink)
{
    Rig<Corvex2DevBoard> rig({}, false);
    auto& b = *rig.board;
    constexpr int WireIn = 0xC2;
    EXPECT_FALSE(b.configureOpalKelly("/nonexistent/corvex2.bit"));
    EXPECT_FALSE(b.isRunning());
    const BitFile bit;
    // With -1 as the last argument the fault stands until clearFaults, so retrying cannot help;
    // with 2, as below, it passes while configureOpalKelly is still retrying.
    rig.plugged.setControlFault(WireIn, -1, emulation::Fault::failure, 0, -1);
    EXPECT_FALSE(b.configureOpalKelly(bit.path.string())) << "a wire-in that never takes a pulse";
    EXPECT_FALSE(b.isRunning());
    rig.plugged.clearFaults();
    rig.plugged.setControlFault(WireIn, -1, emulation::Fault::failure, 0, 2);
    EXPECT_TRUE(b.configureOpalKelly(bit.path.string())) << "a transient fault is retried";
    EXPECT_TRUE(b.isRunning());
    EXPECT_EQ(rig.plugged.wireIns().at(0), 1u);

    EXPECT_TRUE(b.resetFpga());
    EXPECT_TRUE(b.isRunning()) << "a running link runs again after the pulse";
    // A reset that arrives at the FPGA shows that the restarted link really carries packets,
    // beyond what isRunning says.
    ASSERT_TRUE(b.sendReset(ResetType::LogicReset, 1));
    EXPECT_TRUE(rig.fpga.awaitResets(1, 10000));
    rig.plugged.setControlFault(WireIn, -1, emulation::Fault::failure, 0, 1);
    // A single fault is enough to fail this call, where configureOpalKelly got past two. The link
    // is running again all the same.
    EXPECT_FALSE(b.resetFpga()) << "no retry in the reset pulse";
    EXPECT_TRUE(b.isRunning());
}

TEST(Corvex2DevBoard, TearsDownWhileTheFpgaStreams)
{
    Rig<Corvex2DevBoard> rig;
    rig.fpga.streamOutput(0);
    // The model is created so that the teardown below has to deal with it as well.
    rig.board->getModel();
    // Makes sure that packets are flowing before the board is destroyed; otherwise the teardown
    // might meet a silent link. The stream is stopped only after the board is gone.
    ASSERT_TRUE(eventually([&] { return !rig.board->outputRead().empty(); }));
    rig.board.reset();
    rig.fpga.stopStream();
}

// ---- Stack board -----------------------------------------------------------------------

TEST(Corvex2Stack, TheChipCountIsSetOnce)
{
    {
        Rig<Corvex2Stack> rig({}, false);
        EXPECT_EQ(rig.board->getDeviceTypeName(), "CORVEX Stack");
        EXPECT_EQ(rig.board->getNumberOfChips(), 1u);
        // 6 is cut down to 4 and accepted, and that uses up the one setting: the valid 2
        // afterwards is refused.
        EXPECT_TRUE(rig.board->setNumberOfChips(6));
        EXPECT_EQ(rig.board->getNumberOfChips(), 4u);
        EXPECT_FALSE(rig.board->setNumberOfChips(2));
    }
    Rig<Corvex2Stack> rig({}, false);
    // A refused 0 does not count as the one setting, so the 2 after it is still taken.
    EXPECT_FALSE(rig.board->setNumberOfChips(0));
    EXPECT_EQ(rig.board->getNumberOfChips(), 1u);
    EXPECT_TRUE(rig.board->setNumberOfChips(2));
    Rig<Corvex2Stack> modelFirst({}, false);
    EXPECT_EQ(modelFirst.board->getModel().getNumberOfChips(), 1u);
    EXPECT_FALSE(modelFirst.board->setNumberOfChips(3)) << "the model fixed the count";
}

TEST(Corvex2Stack, WordsCarryTheChipIndexAndCallsOutsideTheLimitsSendNothing)
{
    Rig<Corvex2Stack> rig;
    auto& b = *rig.board;
    ASSERT_TRUE(b.setNumberOfChips(3));
    // Runs a call that must raise std::invalid_argument and checks that the message quotes the
    // broken condition. An exception of another type is not caught here and fails the test.
    const auto refused = [](auto call, const char* condition) {
        try {
            call();
            ADD_FAILURE() << "taken: " << condition;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(condition), std::string::npos) << e.what();
        }
    };
    refused([&] { b.inputInterfaceWriteRaw(3, {1}); }, "chip < numberOfChips");
    refused([&] { b.inputInterfaceWriteEvents(3, {1, 2}); }, "chip < numberOfChips");
    refused([&] { b.writeEvents(BusId::W, 0, {1}); }, "events.size() % 2 == 0");
    refused([&] { b.getSadcValues(3); }, "chip < numberOfChips");
    refused([&] { b.getFiringRates(0, 4); }, "core < NumCores");
    refused([&] { b.getFiringRate(0, 0, 256); }, "neuron < NeuronsPerCore");
    EXPECT_THROW(b.getSadcValue(0, 64), std::out_of_range);

    b.gridBusWriteEvents({5, 9});
    b.inputInterfaceWriteEvents(1, {0x00ABCDEF, 0});
    b.inputInterfaceWriteRaw(2, {0x123456789A});
    // 43 words of six bytes are 258 bytes; 42 of them fill a packet of 252 and the last goes alone
    // in one of 6.
    b.inputInterfaceWriteRaw(2, std::vector<std::uint64_t>(43, EventGenerators::genResetLatchesEvent(1, Latch(3))));
    b.enableOutput(BusId::W, true);
    b.enableOutput(BusId::sADC, true);
    // The stack sends no packet for bus N and leaves its status off, without raising.
    b.enableOutput(BusId::N, true);
    EXPECT_TRUE(b.sendReset(ResetType::PowerCycle, 0b1010));
    // The reset is sent last, so once it has arrived the packets before it have too, and the list
    // can be compared exactly.
    ASSERT_TRUE(rig.fpga.awaitResets(1, 10000));
    const auto packets = rig.fpga.fpga().packets();
    ASSERT_EQ(packets.size(), 8u) << "nothing for bus N, nor for the refused calls";
    // The first word of a pair carries the destination in its high bits: 0x40000000 for the grid
    // bus, and 0x20000000 for chip 1 in the next packet. The second word is left as it was.
    EXPECT_EQ(payloadWords(packets[0]), (std::vector<std::uint32_t>{0x40000005, 9}));
    EXPECT_EQ(payloadWords(packets[1]), (std::vector<std::uint32_t>{0x20ABCDEF, 0}));
    // A raw slot is the five bytes of the word, lowest first, followed by the chip index, here 2.
    EXPECT_EQ(packets[2].payload, (std::vector<std::uint8_t>{0x9A, 0x78, 0x56, 0x34, 0x12, 0x02}));
    EXPECT_EQ(packets[3].payload.size(), 252u);
    EXPECT_EQ(packets[4].payload.size(), 6u);
    // The chip mask sits above the two bits of the reset code: 0b1010 shifted left by two is 0x28,
    // and with code 3 that is 0x2B.
    EXPECT_EQ(payloadWords(packets[7]), std::vector<std::uint32_t>{0x2B});
    EXPECT_EQ(rig.fpga.moduleRegisterWrites(), (std::vector<std::uint16_t>{0, 0x04, 0, 0x84}));
    EXPECT_FALSE(b.getOutputEnableStatus(BusId::N));
    EXPECT_TRUE(b.getOutputEnableStatus(BusId::W));
    EXPECT_EQ(rig.fpga.chipWords(2), 43u) << "the power cycle of chips 1 and 3 left chip 2 alone";
    EXPECT_EQ(rig.fpga.protocolErrors(), 1u) << "0x123456789A addresses AER register 10, which no chip has";
    EXPECT_EQ(rig.fpga.resets(), (std::vector<int>{3, 0b1010}));
}

// A raw write that the full outgoing queue refuses midway sends none of its words: the
// packets it queued before are taken back, and counted among the link's lost ones.
TEST(Corvex2Stack, ARawWriteThatAFullQueueRefusesMidwaySendsNoneOfItsWords)
{
    Rig<Corvex2Stack> rig({}, false); // no link runs: nothing drains the queue
    auto& b = *rig.board;
    ASSERT_TRUE(b.setNumberOfChips(2));
    auto& queue = b.outgoingQueue();
    while (queue.size() + 2 < queue.bound()) b.gridBusWriteEvents({1, 2});
    const std::size_t before = queue.size();
    // The loop above stops with room for two more packets, so the first two of these three are
    // queued and the third meets the bound.
    const std::vector<std::uint64_t> words(3 * (tolvane::maxPayloadBytes / 6), 0x1234); // three packets
    try {
        b.inputInterfaceWriteRaw(1, words);
        ADD_FAILURE() << "a write past the queue's bound returned";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("the outgoing queue is full"), std::string::npos) << e.what();
    }
    EXPECT_EQ(queue.size(), before) << "the two packets it had queued were taken back";
    EXPECT_EQ(b.getLinkStatistics().packetsLost, 2u);
    queue.clear();
}

TEST(Corvex2Stack, StoresFiringRatesAndSamplesPerChipAndDropsWhatNamesNoChip)
{
    Rig<Corvex2Stack> rig;
    auto& b = *rig.board;
    ASSERT_TRUE(b.setNumberOfChips(4));
    std::vector<std::uint32_t> rates(64);
    for (std::uint32_t i = 0; i < 64; ++i) rates[i] = 1000 + i;
    // Group 3 of 64 rates starts at neuron 3 * 64 = 192, so this entry is neuron 192, entry 1 is
    // neuron 193 with 1001 and entry 63 is neuron 255 with 1063. Neuron 191 belongs to the group
    // before and stays 0.
    rates[0] = 500;
    rig.fpga.sendFiringRates(1, 2, 3, rates);
    rig.fpga.sendErrorEvents({0x1122334455667788, 2});
    rig.fpga.sendHostile("chip");
    rig.fpga.sendHostile("short");
    rig.fpga.sendHostile("type");
    ASSERT_TRUE(eventually([&] { return b.getFiringRate(1, 2, 192) == 500; }));
    EXPECT_EQ(b.getFiringRate(1, 2, 193), 1001u);
    EXPECT_EQ(b.getFiringRates(1, 2)[255], 1063u);
    EXPECT_EQ(b.getFiringRates(1, 2)[191], 0u);
    // Error events have a queue of their own: they may land after the rates sent before them.
    std::vector<std::uint64_t> errors;
    // The two events are gathered over as many reads as it takes, so the check does not depend on
    // how they were split into packets.
    ASSERT_TRUE(eventually([&] {
        const auto more = b.getErrorEvents();
        errors.insert(errors.end(), more.begin(), more.end());
        return errors.size() >= 2;
    }));
    EXPECT_EQ(errors, (std::vector<std::uint64_t>{0x1122334455667788, 2}));
    ASSERT_TRUE(eventually([&] {
        const auto c = b.receiveCounts();
        return c.badChipPackets == 2 && c.shortMeasurements == 1 && c.unknownPackets == 1;
    }));

    std::vector<std::uint32_t> sample(64, 7);
    sample[0] = 1234;
    rig.fpga.setSadcValues(3, sample);
    b.enableOutput(BusId::sADC, true);
    // Value 0 differs from the 7 of the rest, so this wait can only end on the sample set above.
    // Chip 0 must stay at zero, as only chip 3 was given one.
    ASSERT_TRUE(eventually([&] { return b.getSadcValue(3, 0) == 1234; }));
    EXPECT_EQ(b.getSadcValues(3)[63], 7u);
    EXPECT_EQ(b.getSadcValues(0), (std::array<std::uint32_t, 64>{}));
}

// ---- The model over both boards ----------------------------------------------------------

template <class Board>
void modelLandsInTheChips(std::uint32_t chips)
{
    Rig<Board> rig;
    // Has to come before getModel, which fixes the chip count for good.
    if constexpr (std::is_same_v<Board, Corvex2Stack>) ASSERT_TRUE(rig.board->setNumberOfChips(chips));
    auto& model = rig.board->getModel();
    auto config = model.getConfig();
    ASSERT_EQ(config.chips.size(), chips);
    // The last chip is changed, so with more than one chip a wrong chip index would show in the
    // checks below.
    auto& synapse = config.chips[chips - 1].cores[1].neurons[3].synapses[5];
    synapse.weight[2] = true;
    synapse.tag = 77;
    config.chips[0].cores[2].neurons[9].latchHoActive = true;
    ASSERT_TRUE(model.setConfig(config));
    const auto full = rig.fpga.decodedWords();
    // Everything sent is decoded, nothing is left over or misread.
    ASSERT_TRUE(rig.fpga.fpga().awaitDecodedWords(chips * 74000, Wait));
    // Sends a reset as a fence and returns how many words were decoded before it. n is the total
    // number of resets this rig has seen, so it must go up with each call; the model's own power
    // cycle is the fourth, which is why the last call passes 5.
    const auto settle = [&](int n) {
        // Resets pass through the link after the words before them.
        EXPECT_TRUE(rig.board->sendReset(ResetType::LogicReset, 1));
        EXPECT_TRUE(rig.fpga.awaitResets(n, 10000));
        return rig.fpga.decodedWords();
    };
    const auto written = settle(1);
    (void)full;
    EXPECT_EQ(rig.fpga.protocolErrors(), 0u);
    for (std::uint32_t c = 0; c < chips; ++c) EXPECT_GT(rig.fpga.chipWords(static_cast<int>(c)), 74000u);
    // The tag fills the low 11 bits and the synapse's configuration bits start at bit 11, so the
    // expected value is 77 plus the shifted configuration.
    EXPECT_EQ(rig.fpga.cam(static_cast<int>(chips - 1), 1, 3, 5), std::int64_t{77 | synapse.getConf() << 11});
    // 0 means written with zero; a cell that has not been written since the power cycle reads -1,
    // as checked further down.
    EXPECT_EQ(rig.fpga.cam(0, 0, 0, 0), 0);
    EXPECT_EQ(rig.fpga.latched(0, 2, 14), std::vector<int>{9});
    EXPECT_EQ(rig.fpga.filterRow(0, 0), (std::vector<std::int64_t>{511, 511}));
    EXPECT_EQ(rig.fpga.aerRegister(0, 7), std::int64_t{config.chips[0].getAercRegisterContent(AercRegister::Reg7)});

    ASSERT_TRUE(model.setConfig(config));
    EXPECT_EQ(settle(2), written) << "the same configuration again sends nothing";

    Corvex2Configuration tooShort;
    // A configuration whose number of chips differs from the board's is refused before any word
    // goes out, so the count stays the same.
    tooShort.chips.clear();
    EXPECT_FALSE(model.setConfig(tooShort));
    EXPECT_EQ(settle(3), written);

    ASSERT_TRUE(model.reset(ResetType::PowerCycle, 1));
    ASSERT_TRUE(rig.fpga.awaitResets(4, 10000));
    EXPECT_EQ(rig.fpga.cam(0, 0, 0, 0), -1) << "the power cycle cleared the chip";
    // The configuration equals the last one set, but the power cycle wiped chip 0, so that chip
    // has to be sent again. A full write takes more than 74000 words, so a total below 148000
    // rules out a second full chip.
    ASSERT_TRUE(model.setConfig(config));
    const auto again = settle(5);
    EXPECT_GT(again - written, 74000u) << "chip 0 written in full";
    EXPECT_LT(again - written, 2 * 74000u) << "only chip 0";
}

TEST(Corvex2Model, OnTheDevelopmentBoardLandsInTheEmulatedChip) { modelLandsInTheChips<Corvex2DevBoard>(1); }
TEST(Corvex2Model, OnTheStackLandsInEveryEmulatedChip) { modelLandsInTheChips<Corvex2Stack>(2); }

// ---- Both boards ----------------------------------------------------------------------

namespace {

// A stream and an error flood past small queues while nothing reads, in full packets and
// in packets of random sizes: the queues keep their bounds and count the rest, packets and
// what they carried, so what the FPGA sent is what is read plus what is counted.
template <class Board>
void floodsPastTheQueuesAreReadOrCounted(std::size_t errorEventBytes)
{
    constexpr std::size_t outputBound = 64, errorBound = 8, wordsPerPacket = 64;
    for (const bool random : {false, true}) {
        SCOPED_TRACE(random ? "random sizes" : "full packets");
        // A new rig for each round, so the drop counters start from zero.
        Rig<Board> rig(Corvex2QueueBounds{outputBound, errorBound});
        auto& b = *rig.board;
        emulation::PacketSizes sizes;
        if (random) {
            rig.fpga.packRandomly(17);
            sizes = emulation::PacketSizes(17);
        }
        rig.fpga.streamOutput(200);
        // Nothing is read until 200 - 64 = 136 packets have been dropped; an earlier read would
        // make room and change the count.
        ASSERT_TRUE(eventually([&] { return b.outputPacketsDropped() == 200 - outputBound; }))
            << b.outputPacketsDropped();
        std::uint64_t read = 0;
        for (auto words = b.outputRead(); !words.empty(); words = b.outputRead()) read += words.size();
        if (!random) EXPECT_EQ(read, outputBound * wordsPerPacket);
        // The balance holds for random sizes too: a part too short for a word counts as one
        // streamed word, so it is added to the words read and the words dropped.
        EXPECT_EQ(rig.fpga.streamedWords(), read + b.outputWordsDropped() + b.shortOutputParts());

        // As many whole events as fit in 256 bytes: 51 of five bytes on the development board, 32
        // of eight on the stack.
        const std::size_t perPacket = 256 / errorEventBytes;
        std::uint64_t sent = 0;
        for (std::size_t p = 0; p < 20; ++p) {
            const std::size_t n = sizes.next(perPacket);
            rig.fpga.sendErrorEvents(std::vector<std::uint64_t>(n, p));
            sent += n;
        }
        // Of the 20 packets 8 are kept and 12 dropped. As with the output, the wait comes before
        // the first read.
        ASSERT_TRUE(eventually([&] { return b.errorPacketsDropped() == 20 - errorBound; }))
            << b.errorPacketsDropped();
        std::uint64_t events = 0;
        for (auto got = b.getErrorEvents(); !got.empty(); got = b.getErrorEvents()) events += got.size();
        EXPECT_EQ(events + b.errorEventsDropped(), sent);
        if (!random) {
            EXPECT_EQ(b.outputWordsDropped(), wordsPerPacket * b.outputPacketsDropped());
            // With full packets the loss is exact: 12 packets lose 612 events on the development
            // board and 384 on the stack.
            EXPECT_EQ(b.errorEventsDropped(), perPacket * b.errorPacketsDropped());
        }
        const auto counts = b.receiveCounts();
        EXPECT_EQ(b.outputPacketsDropped(), counts.outputPacketsDropped);
        EXPECT_EQ(b.errorPacketsDropped(), counts.errorPacketsDropped);
        EXPECT_EQ(b.outputWordsDropped(), counts.outputWordsDropped);
        EXPECT_EQ(b.errorEventsDropped(), counts.errorEventsDropped);
    }
}

// Every call that writes the FPGA's registers or a chip's words, by the row its callers
// call and the module its packets go to: with the link running each returns once the
// FPGA has its packets; unplugged, each raises naming its row, the model's set_config
// too, which answered True before.
template <class Board>
void everyWriteToAnUnpluggedBoardRaisesNamingItsRow()
{
    Rig<Board> rig;
    auto& b = *rig.board;
    auto& model = b.getModel();
    const Corvex2Configuration config = model.getConfig();
    struct Write {
        const char* row;
        unsigned module;
        std::function<void()> call;
    };
    // The calls capture the board, the model and the configuration by reference, so the list must
    // not outlive this function. It is run twice, first with the board plugged in and then
    // without.
    std::vector<Write> writes{
        {"input_interface_write_raw", 1, [&] { b.inputInterfaceWriteRaw(0, {1, 2}); }},
        {"enable_output", 1, [&] { b.enableOutput(BusId::sADC, true); }},
        {"set_fpga_corvex2_module_config", 1,
         [&] {
             b.setFpgaCorvex2ModuleConfig(Corvex2ModuleConfigGroup::Global, Corvex2ModuleConfigName::ENABLE_MASK, 1);
         }},
        {"set_config", 1, [&] { EXPECT_TRUE(model.setConfig(config)); }},
        {"reset", 1, [&] { EXPECT_TRUE(model.reset(ResetType::ConfigReset, 1)); }},
        {"set_sadc_sample_period_ms", 1, [&] { model.setSadcSamplePeriod_ms(2.0); }},
    };
    if constexpr (std::is_same_v<Board, Corvex2DevBoard>)
        writes.push_back({"calibration_dac_write", 2, [&] { b.calibrationDacWrite(7); }});
    for (const auto& write : writes) EXPECT_NO_THROW(write.call()) << write.row;
    EXPECT_EQ(b.getLinkStatistics().packetsLost, 0u);
    // Read without waiting: the write call may return only once the FPGA has the code, so a delay
    // here would be a failure.
    if constexpr (std::is_same_v<Board, Corvex2DevBoard>)
        EXPECT_EQ(rig.fpga.dacCodes(), std::vector<int>{7}) << "returned means delivered";

    rig.plugged.unplug();
    for (const auto& write : writes) {
        try {
            write.call();
            ADD_FAILURE() << write.row << " returned as if its write reached the unplugged board";
        } catch (const std::runtime_error& e) {
            const std::string head = std::string("The ") + write.row + " call to module " +
                                     std::to_string(write.module) + " did not reach the board: ";
            // Position 0 means that the message begins with this text, so the row and the module
            // come first and the cause of the failure after them.
            EXPECT_EQ(std::string(e.what()).find(head), 0u) << e.what();
        }
    }
    // At least one lost packet for each row; a call that sends several may lose more, so the count
    // is a lower limit.
    EXPECT_GE(b.getLinkStatistics().packetsLost, writes.size());
}

} // namespace

TEST(Corvex2DevBoard, EveryWriteToAnUnpluggedBoardRaisesNamingItsRow)
{
    everyWriteToAnUnpluggedBoardRaisesNamingItsRow<Corvex2DevBoard>();
}

TEST(Corvex2Stack, EveryWriteToAnUnpluggedBoardRaisesNamingItsRow)
{
    everyWriteToAnUnpluggedBoardRaisesNamingItsRow<Corvex2Stack>();
}

TEST(Corvex2DevBoard, FloodsPastTheQueuesAreReadOrCountedWordForWord)
{
    // Error events take five bytes each on this board.
    floodsPastTheQueuesAreReadOrCounted<Corvex2DevBoard>(5);
}

TEST(Corvex2Stack, FloodsPastTheQueuesAreReadOrCountedWordForWord)
{
    // Error events take eight bytes each on the stack, so fewer of them fit in a packet.
    floodsPastTheQueuesAreReadOrCounted<Corvex2Stack>(8);
}
