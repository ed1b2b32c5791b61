// The board bases end to end against emulated boards: an FX3 board's link opened from
// a description, supply rails on its I2C master's DAC7678, and a board on an Opal Kelly
// module configured from a bit file.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "EmulatedFx3.hpp"
#include "EmulatedOpalKelly.hpp"
#include "boards/common/Fx3LinkBoard.hpp"
#include "boards/common/OkBoard.hpp"
#include "boards/common/SupplyRails.hpp"
#include "emulation/I2cPeripherals.hpp"
#include "tolvane/modules/I2cMaster.hpp"
#include "tolvane/modules/adc/Adc.hpp"

using namespace std::chrono_literals;
using boards::common::Fx3LinkBoard;
using boards::common::OkBoard;
using boards::common::SupplyRail;
using boards::common::SupplyRails;
using testsupport::eventually;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr int DacAddress = 0x48;
// Not a number compares false against every bound, so a check written as "too low or too high"
// would let it through; the refused cases below include it for that reason.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

device::DeviceInfo placeOf(const testsupport::PluggedFx3& plugged)
{
    // Serial number, bus and address come from the emulated board itself, so the description leads
    // to that board and no other.
    return device::DeviceInfo(plugged.board->serialNumber(), plugged.board->busNumber(),
                              plugged.board->deviceAddress(), 0, "Fx3LinkBoard");
}

// Two rails of different scales on channels that are not their indices.
constexpr std::array<SupplyRail, 2> TwoRails{{
    {"core", 5, 1.3, 0.000222, 1.0},
    {"io", 2, 2.6, 0.000214, 0.0},
}};

// An FX3 board with its I2C master and the rails' DAC routed, its link running.
struct RailBoard {
    // Members are built in this order and destroyed in reverse: the board opens the plugged
    // device, the I2C master writes to the board's queue, and the rails use the master. Reordering
    // them would hand out references to objects not yet built.
    testsupport::PluggedFx3 plugged{"RAILS"};
    Fx3LinkBoard board{placeOf(plugged)};
    tolvane::modules::i2c::I2cMaster i2c{1, board.outgoingQueue()};
    SupplyRails rails{i2c, DacAddress, TwoRails};

    // Both routes are set before the link thread starts, so no reply can arrive while the wiring
    // is incomplete. Dispatch entry 1 matches the 1 the I2C master was built with; the two must
    // change together.
    RailBoard()
    {
        board.dispatcher().setDispatchEntryRaw(1, [this](tolvane::PacketBufferPtr p) { i2c.dispatch(std::move(p)); });
        rails.routeReplies(i2c.getLinkDispatcher());
        board.startReaderWriter();
    }
    // The link thread calls into i2c through the dispatch entry, and i2c is destroyed before
    // board, so the thread has to be stopped here, ahead of all members.
    ~RailBoard() { board.stopReaderWriter(); }
    std::shared_ptr<emulation::Dac7678Model> dac() const
    {
        return plugged.board->i2cMaster().slaveAs<emulation::Dac7678Model>(DacAddress);
    }
};

} // namespace

// A code counts steps down from the rail's top voltage, rounded up, so a higher code means a lower
// voltage and code 0 is the top itself.
TEST(SupplyRails, CodesAreTheRoundedUpStepsBelowTheTopOrRefused)
{
    struct Case {
        std::size_t rail;
        double volts;
        int code; // -1: refused
    };
    // For core, 1.2 V is 0.1 / 0.000222 = 450.45 steps below 1.3 V, hence 451. At 0.391 V it is
    // 4094.6, hence 4095, the last code; 0.3909 V gives 4095.05, which rounds up to 4096 and is
    // refused. For io, 1.8 V is 0.8 / 0.000214 = 3738.3, hence 3739, while 1.72 V would need 4113.
    // Voltages above the top would need a negative code.
    const Case cases[] = {
        {0, 1.2, 451},   {0, 1.3, 0},    {0, 0.391, 4095}, {1, 1.8, 3739}, {1, 2.6, 0},
        {0, 1.31, -1},   {0, 0.3909, -1}, {1, 2.61, -1},    {1, 1.72, -1},  {0, nan, -1},
        {1, inf, -1},    {0, -inf, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("rail " + std::to_string(c.rail) + " at " + std::to_string(c.volts) + " V");
        if (c.code >= 0) EXPECT_EQ(boards::common::railCode(TwoRails[c.rail], c.volts), c.code);
        else EXPECT_THROW(boards::common::railCode(TwoRails[c.rail], c.volts), std::invalid_argument);
    }
    try {
        boards::common::railCode(TwoRails[1], 3.0);
        FAIL() << "3 V was taken";
    } catch (const std::invalid_argument& e) {
        // The message has to name the rail and the voltage asked for as well as the code range, so
        // a caller can tell which setting was wrong.
        EXPECT_NE(std::string(e.what()).find("Vdd io of 3 V"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("(codes 0 to 4095)"), std::string::npos) << e.what();
    }
}

TEST(SupplyRails, SettingWritesTheCodeToTheRailsChannelAndRecordsOnlyWhatWasTaken)
{
    RailBoard rig;
    // Until a rail is set, its voltage reads as the last field of its table entry, not as anything
    // read back from the DAC.
    EXPECT_EQ(rig.rails.voltages(), (std::vector<double>{1.0, 0.0})) << "before anything is set";
    rig.rails.enableInternalReference();
    rig.rails.set(0, 1.2);
    rig.rails.set(1, 1.8);
    // Refused before anything is sent: a wild voltage, a rail the board does not have.
    EXPECT_THROW(rig.rails.set(0, 2.0), std::invalid_argument);
    EXPECT_THROW(rig.rails.set(1, nan), std::invalid_argument);
    EXPECT_THROW(rig.rails.set(2, 1.0), std::invalid_argument);
    EXPECT_THROW(rig.rails.voltage(2), std::invalid_argument);
    // The refused calls left both recorded values alone, including that of rail 0, whose 2.0 V
    // came after a good setting.
    EXPECT_EQ(rig.rails.voltages(), (std::vector<double>{1.2, 1.8}));

    const auto dac = rig.dac();
    // The link thread carries the packets to the board, so the codes are polled for instead of
    // being read once.
    ASSERT_TRUE(eventually([&] { return dac->outputCode(5) == 451 && dac->outputCode(2) == 3739; }));
    EXPECT_EQ(dac->outputCode(0), 0) << "channel 0 belongs to no rail";
    using Transfer = emulation::I2cMasterModule::Transfer;
    // In the two rail writes the first byte holds 3 in its high half and the channel in its low
    // half, and the 12-bit code follows, shifted left by four: 451 is 0x1C3, sent as 0x1C 0x30 to
    // channel 5, and 3739 is 0xE9B, sent as 0xE9 0xB0 to channel 2.
    const std::vector<Transfer> expected{{DacAddress, false, {0x80, 0x00, 0x10}},
                                         {DacAddress, false, {0x35, 0x1C, 0x30}},
                                         {DacAddress, false, {0x32, 0xE9, 0xB0}}};
    EXPECT_EQ(rig.plugged.board->i2cMaster().transfers(DacAddress), expected) << "nothing of the refused ones";
}

TEST(SupplyRails, ARailOnAChannelTheDacDoesNotHaveIsRefused)
{
    // A bare queue is enough here: the refusal comes from the constructor, so no board or link is
    // needed.
    tolvane::PacketQueue outgoing;
    tolvane::modules::i2c::I2cMaster i2c(1, outgoing);
    // The DAC7678 has eight channels, 0 to 7, so 8 is the first number past the end.
    const SupplyRail rail{"nine", 8, 1.3, 0.000222, 0.0};
    EXPECT_THROW(SupplyRails(i2c, DacAddress, std::span(&rail, 1)), std::invalid_argument);
}

TEST(Fx3LinkBoard, StepsItsLinkByHandOnlyWhileTheLinkThreadIsStopped)
{
    testsupport::PluggedFx3 plugged{"LINK"};
    {
        Fx3LinkBoard board(placeOf(plugged));
        EXPECT_TRUE(plugged.board->claimed());
        EXPECT_FALSE(board.readerWriter().isRunning()) << "built, not started";
        board.readWrite();
        // The argument counts blocks of 1024 bytes, so 2 gives 2048 bytes; 0 is a valid request
        // for nothing, while 1025 blocks are refused.
        EXPECT_EQ(board.readTolvaneEndpoint(2).size(), 2048u);
        EXPECT_TRUE(board.readTolvaneEndpoint(0).empty());
        EXPECT_THROW(board.readTolvaneEndpoint(1025), std::invalid_argument);

        board.startReaderWriter();
        // A second start on a running link is harmless, and the single stop further down still
        // ends it.
        board.startReaderWriter();
        const auto reads = board.getLinkStatistics().reads;
        for (const auto& [name, call] : std::vector<std::pair<std::string, std::function<void()>>>{
                 {"read_write", [&] { board.readWrite(); }},
                 {"read_tolvane_endpoint", [&] { board.readTolvaneEndpoint(1); }},
                 {"write_tolvane_endpoint", [&] { board.writeTolvaneEndpoint(Bytes(1024, 0)); }}}) {
            // The call is wrapped by hand, not in EXPECT_THROW, because the message is checked
            // too: it must name the refused operation and say how to make it possible.
            try {
                call();
                ADD_FAILURE() << name << " ran beside the link thread";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find(name + " "), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find("stop its reader/writer first"), std::string::npos) << e.what();
            }
        }
        // The link thread goes on by itself.
        EXPECT_TRUE(eventually([&] { return board.getLinkStatistics().reads > reads + 2; }));
        board.stopReaderWriter();
        // Stepping by hand works again once the thread is stopped, so the refusal depends on the
        // link's present state, not on its having run before.
        board.readWrite();
    }
    EXPECT_FALSE(plugged.board->claimed()) << "the board is released with the object";
}

TEST(Fx3LinkBoard, APlaceWithoutABoardFailsTheOpening)
{
    device::DeviceInfo nowhere("NONE", 200, 100, 0, "Fx3LinkBoard");
    EXPECT_ANY_THROW(Fx3LinkBoard{nowhere});
}

// ---- Opal Kelly ----------------------------------------------------------------------

namespace {

// A bit file in the temporary directory, removed with the object.
struct SampleBitFile {
    std::filesystem::path path;
    // The data starts with 0xFF and holds another one further in. A loader that drops the four
    // header bytes but cuts at the wrong 0xFF would deliver something other than these six bytes.
    Bytes bitstream{0xFF, 1, 2, 3, 0xFF, 9};
    SampleBitFile()
    {
        // The process id keeps test processes running side by side apart, and the counter keeps
        // files within one process apart.
        path = std::filesystem::temp_directory_path() /
               ("ostrel-okboard-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".bit");
        Bytes file{'h', 'e', 'a', 'd'};
        file.insert(file.end(), bitstream.begin(), bitstream.end());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before anything opens the path.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                    static_cast<std::streamsize>(file.size()));
    }
    ~SampleBitFile() { std::filesystem::remove(path); }
    static inline int counter = 0;
};

constexpr std::uint8_t WireInRequest = 0xC2;

struct OkRig {
    testsupport::PluggedOpalKelly plugged{"OK-BASE"};
    OkBoard board{plugged.open()};
    // With both pauses at zero, the repeated reset tries add no waiting to the tests.
    OkRig() { board.setPauses(0ms, 0ms); }

    std::size_t wireInUpdates()
    {
        // Taking the record also empties it, so each call counts only the updates since the
        // previous one. Recording must have been switched on first.
        std::size_t n = 0;
        for (const auto& t : plugged.module.takeTransferRecord())
            n += t.kind == emulation::TransferKind::control && t.setup.request == WireInRequest;
        return n;
    }
};

} // namespace

TEST(OkBoard, ConfigureLoadsTheBitFilePulsesTheResetWireAndStartsTheLinkOnRequest)
{
    OkRig rig;
    const SampleBitFile bit;
    rig.plugged.module.recordTransfers(true);
    ASSERT_TRUE(rig.board.configure(bit.path, false));
    EXPECT_EQ(rig.plugged.plugged.configurationCount(), 1);
    EXPECT_EQ(rig.plugged.plugged.lastBitstream(), bit.bitstream);
    EXPECT_EQ(rig.wireInUpdates(), 2u) << "0, then 1";
    EXPECT_EQ(rig.plugged.plugged.wireIns().at(0), 1u);
    EXPECT_FALSE(rig.board.isRunning());
    rig.board.readWrite();
    EXPECT_EQ(rig.board.getLinkStatistics().reads, 1u);

    ASSERT_TRUE(rig.board.configure(bit.path, true));
    EXPECT_TRUE(rig.board.isRunning());
    EXPECT_THROW(rig.board.readWrite(), std::runtime_error);
    EXPECT_TRUE(eventually([&] { return rig.board.getLinkStatistics().reads > 3; }));

    // A reset stops the running link for its pulse and starts it again.
    rig.wireInUpdates();
    // The count was emptied just above, so the two updates checked below belong to this reset
    // alone and not to the second configure.
    EXPECT_TRUE(rig.board.sendReset());
    EXPECT_TRUE(rig.board.isRunning());
    EXPECT_EQ(rig.wireInUpdates(), 2u);
}

TEST(OkBoard, AFailedLoadOrAResetWireThatNeverTakesAPulseFailsWithTheLinkStopped)
{
    OkRig rig;
    // The link is started first so that the failed load has a running link to stop.
    rig.board.startReaderWriter();
    EXPECT_FALSE(rig.board.configure("/nonexistent/ostrel.bit", true));
    EXPECT_FALSE(rig.board.isRunning()) << "the link stays down after a failed load";
    EXPECT_EQ(rig.plugged.plugged.configurationCount(), 0);

    const SampleBitFile bit;
    // This fault stays until cleared, so every try fails at its first update and the pulse's
    // second update is never sent. That makes the number of updates equal the number of tries.
    rig.plugged.plugged.setControlFault(WireInRequest, -1, emulation::Fault::failure, 0, -1);
    rig.plugged.module.recordTransfers(true);
    EXPECT_FALSE(rig.board.configure(bit.path, true));
    EXPECT_FALSE(rig.board.isRunning());
    EXPECT_EQ(rig.wireInUpdates(), std::size_t{OkBoard::resetAttempts}) << "bounded: one failed update a try";
    EXPECT_FALSE(rig.board.sendReset());

    // A wire that takes the pulse on a later try.
    rig.plugged.plugged.clearFaults();
    // Only three updates fail this time. Each costs one try, so the fourth try gets both its
    // updates through and configure succeeds, leaving the wire at 1.
    rig.plugged.plugged.setControlFault(WireInRequest, -1, emulation::Fault::failure, 0, 3);
    EXPECT_TRUE(rig.board.configure(bit.path, true));
    EXPECT_TRUE(rig.board.isRunning());
    EXPECT_EQ(rig.plugged.plugged.wireIns().at(0), 1u);
}

TEST(OkBoard, PacketsReachTheRoutesOfItsDispatcher)
{
    OkRig rig;
    rig.plugged.plugged.setAdcInputs({7, 6, 5, 4, 3, 2, 1, 0});
    tolvane::modules::adc::Adc adc(1, rig.board.outgoingQueue());
    rig.board.dispatcher().setDispatchEntryRaw(1, [&](tolvane::PacketBufferPtr p) { adc.deliver(std::move(p)); });
    rig.board.startReaderWriter();
    adc.singleShot();
    std::vector<tolvane::modules::adc::AdcSample> samples;
    ASSERT_TRUE(eventually([&] {
        // Samples are gathered across polls, since a poll may come before the conversion's packet
        // has arrived and find nothing.
        for (auto& sample : adc.getSamples()) samples.push_back(sample);
        return !samples.empty();
    }));
    EXPECT_EQ(samples.at(0).channel_values, (std::array<std::uint32_t, 8>{7, 6, 5, 4, 3, 2, 1, 0}));
}
