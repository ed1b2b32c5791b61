// The mother board owns its link: with two daughter boards on an emulated FX3 board it
// builds both, routes both, starts the link once, powers them up in order and tears
// down in reverse; a failed power-up tears down what was powered up.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "EmulatedFx3.hpp"
#include "boards/motherboard/MotherBoard.hpp"
#include "tolvane/ModuleChannel.hpp"

namespace {

constexpr auto Wait = std::chrono::seconds(20);

// What the daughter boards did, in order, across both.
struct Log {
    std::mutex mutex;
    std::vector<std::string> lines;
    int failPowerUpOf = -1;
    void add(std::string line)
    {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
};
Log* log_ = nullptr;

// A daughter board whose chip module is one of the emulated board's monitor modules
// (3 for board 0, 4 for board 1): its power-up and power-down are register writes.
class LoggingDaughterBoard {
public:
    LoggingDaughterBoard(std::uint8_t id, tolvane::PacketQueue& outgoing)
        : id_(id), channel_(3 + id, outgoing)
    {
        log_->add("build " + std::to_string(id_));
    }
    ~LoggingDaughterBoard() { log_->add("destroy " + std::to_string(id_)); }
    void routes(tolvane::PacketDispatcher& dispatcher)
    {
        dispatcher.setDispatchEntryEv32(channel_.moduleId(), [](tolvane::PacketBufferPtr) {});
        log_->add("routes " + std::to_string(id_));
    }
    void powerUp()
    {
        if (log_->failPowerUpOf == id_) throw std::runtime_error("power-up failed");
        channel_.sendRegisterWrite(1, static_cast<std::uint16_t>(10 + id_));
        log_->add("power up " + std::to_string(id_));
    }
    void powerDown() { log_->add("power down " + std::to_string(id_)); }

private:
    int id_;
    tolvane::ModuleChannel channel_;
};

using TwoBoardKit = motherBoard::MotherBoard<LoggingDaughterBoard>;

struct Rig {
    Log log;
    testsupport::PluggedFx3 plugged{"EMU-TWO"};
    Rig() { log_ = &log; }
    ~Rig() { log_ = nullptr; }
    device::DeviceInfo info() const
    {
        device::DeviceInfo info(plugged.board->serialNumber(), plugged.board->busNumber(),
                                plugged.board->deviceAddress(), 0, "TwoBoardKit");
        info.daughter_board_num = 2;
        return info;
    }
};

} // namespace

TEST(MotherBoard, StartsTheLinkOnceForAllDaughterBoardsAndTearsDownInReverse)
{
    Rig rig;
    {
        TwoBoardKit kit(rig.info());
        EXPECT_TRUE(kit.readerWriter().isRunning());
        // Both boards' power-up reached the board: the link ran for both.
        EXPECT_TRUE(rig.plugged.board->clusterMonitor().awaitPackets(1, Wait));
        EXPECT_TRUE(rig.plugged.board->atisMonitor().awaitPackets(1, Wait));
        EXPECT_EQ(rig.plugged.board->clusterMonitor().received().registerPairs, (std::vector<std::uint16_t>{1, 10}));
        EXPECT_EQ(rig.plugged.board->atisMonitor().received().registerPairs, (std::vector<std::uint16_t>{1, 11}));
        EXPECT_EQ(kit.daughterBoardCount(), 2u);
    }
    EXPECT_EQ(rig.log.lines, (std::vector<std::string>{"build 0", "build 1", "routes 0", "routes 1", "power up 0",
                                                       "power up 1", "power down 1", "power down 0", "destroy 1",
                                                       "destroy 0"}));
    EXPECT_FALSE(rig.plugged.board->claimed());
}

TEST(MotherBoard, AFailedPowerUpPowersDownWhatCameUpAndStopsTheLink)
{
    Rig rig;
    rig.log.failPowerUpOf = 1;
    EXPECT_THROW(TwoBoardKit kit(rig.info()), std::runtime_error);
    EXPECT_EQ(rig.log.lines, (std::vector<std::string>{"build 0", "build 1", "routes 0", "routes 1", "power up 0",
                                                       "power down 0", "destroy 1", "destroy 0"}));
    EXPECT_FALSE(rig.plugged.board->claimed());
}
