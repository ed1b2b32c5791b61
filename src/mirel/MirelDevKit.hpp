#pragma once
// The mirel dev kit: an FX3 board (0x04B4:0x5BC1) whose FPGA carries the chip module
// (module 2), the I2C master (module 1), the cluster monitor (module 3) and the ATIS
// monitor (module 4) on one board link. The kit builds its modules and the chip's
// model, routes each module's packets to its own queue, starts the link and brings the
// chip out of reset. Python reaches it through the device server as "MirelDevKit".
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "boards/common/FpgaInterface.hpp"
#include "boards/common/Fx3LinkBoard.hpp"
#include "boards/common/KitProfile.hpp"
#include "device/DeviceInfo.hpp"
#include "kestrum/wire/BoxedPtr.hpp"
#include "kestrum/meta/Meta.hpp"
#include "mirel/MirelModel.hpp"
#include "mirel/TolvaneModule.hpp"
#include "tolvane/TolvaneReaderWriter.hpp"
#include "tolvane/modules/AtisModule.hpp"
#include "tolvane/modules/Cluster.hpp"
#include "tolvane/modules/I2cMaster.hpp"

namespace mirelDevKit {

inline constexpr const char* DEV_KIT_NAME = "MirelDevKit";
inline constexpr std::uint16_t DEV_KIT_VENDOR_ID = 0x04B4;
inline constexpr std::uint16_t DEV_KIT_PRODUCT_ID = 0x5BC1;
// The kit as a row: every board of its ids (which it shares with the fennic dev kit); the
// device server opens it through its own row, not through the device registry.
inline constexpr boards::common::KitProfile DEV_KIT{DEV_KIT_NAME, DEV_KIT_VENDOR_ID, DEV_KIT_PRODUCT_ID, std::nullopt, 0};

// The kit's FPGA operations and raw access to its link's endpoints, on the kit's FX3
// board. Touching the endpoints by hand is refused while the link thread runs.
class MirelDevKitWrapper : public board::FpgaInterface {
public:
    explicit MirelDevKitWrapper(boards::common::Fx3LinkBoard& board) : board_(&board) {}

    void programFpga(const std::vector<std::uint8_t>& bitstream) override;
    void resetFpga() override;
    // Exactly blocks x 1024 bytes in one transfer, zero where the board sent nothing.
    // std::invalid_argument for a count outside 0 to 1024.
    std::vector<std::uint8_t> readTolvaneEndpoint(int blocks);
    // std::runtime_error when not every byte went out.
    void writeTolvaneEndpoint(const std::vector<std::uint8_t>& bytes);
    void writeFlash(const std::vector<std::uint8_t>& data, int address);
    void eraseFlash(int sector);
    std::vector<std::uint8_t> readFlash(int length, int address);
    // The board has no LED the host drives: nothing is sent.
    void setFx3Led(bool on);
    void programFpgaFromFlash(int first, int second);

private:
    boards::common::Fx3LinkBoard* board_;
};

// The pauses of the chip's bring-up, after each of its first four steps.
struct DevKitBringUpWaits {
    std::chrono::milliseconds afterFirstConfig{1000};
    std::chrono::milliseconds afterSecondConfig{100};
    std::chrono::milliseconds afterThirdConfig{100};
    std::chrono::milliseconds afterDeassert{100};
};

class MirelDevKit : public boards::common::Fx3LinkBoard {
public:
    static constexpr std::uint8_t i2cModuleId = 1;
    static constexpr std::uint8_t chipModuleId = 2;
    static constexpr std::uint8_t clusterModuleId = 3;
    static constexpr std::uint8_t atisModuleId = 4;

    using BringUpWaits = DevKitBringUpWaits;

    // Opens the kit at the description's place, builds its modules, starts the link and
    // brings the chip up. A failure undoes what was built and leaves the constructor.
    explicit MirelDevKit(const device::DeviceInfo& info, BringUpWaits waits = {});
    // The link stops first; then the modules and the model go, last built first.
    ~MirelDevKit() override;

    mirel::MirelModel& getModel() { return *model_; }
    kestrum::BoxedPtr getModelSinkNode() { return model_->getSinkNode().getInput(); }
    mirel::MirelModel::SourceNode& getModelSourceNode() { return model_->getSourceNode(); }
    MirelDevKitWrapper& getBoardWrapper() { return wrapper_; }
    tolvane::modules::i2c::I2cMaster& getI2cMaster() { return *i2cMaster_; }
    tolvane::modules::cluster::Cluster& getCluster() { return *cluster_; }
    tolvane::modules::atismodule::AtisModule& getAtisModule() { return *atisModule_; }
    TolvaneModule& getIoModule() { return *module_; }

    // Packets let go because a queue of this board was full: the inboxes of the chip
    // module and the monitor modules.
    std::uint64_t droppedPackets() const;

private:
    void bringUp(const BringUpWaits& waits);

    MirelDevKitWrapper wrapper_{*this};
    std::unique_ptr<TolvaneModule> module_;
    std::unique_ptr<mirel::MirelModel> model_;
    std::unique_ptr<tolvane::modules::i2c::I2cMaster> i2cMaster_;
    std::unique_ptr<tolvane::modules::cluster::Cluster> cluster_;
    std::unique_ptr<tolvane::modules::atismodule::AtisModule> atisModule_;
};

} // namespace mirelDevKit

KESTRUM_MEMBERS(mirelDevKit::MirelDevKitWrapper, "mirelDevKit::MirelDevKitWrapper", (), ());
KESTRUM_FUNCTIONS(mirelDevKit::MirelDevKitWrapper,
                  KESTRUM_NAMED_WAITING_FUNCTION("program_fpga", programFpga, "bitstream"),
                  KESTRUM_NAMED_WAITING_FUNCTION("reset_fpga", resetFpga),
                  KESTRUM_NAMED_WAITING_FUNCTION("read_tolvane_endpoint", readTolvaneEndpoint, "blocks")
                      .documented("Reads blocks x 1024 bytes from the board's link endpoint in one transfer."),
                  KESTRUM_NAMED_WAITING_FUNCTION("write_tolvane_endpoint", writeTolvaneEndpoint, "bytes"),
                  KESTRUM_NAMED_FUNCTION("set_fx3_led", setFx3Led, "on"),
                  KESTRUM_NAMED_WAITING_FUNCTION("program_fpga_from_flash", programFpgaFromFlash, "first", "second"));

KESTRUM_MEMBERS(mirelDevKit::MirelDevKit, "mirelDevKit::MirelDevKit", (), ());
KESTRUM_FUNCTIONS(mirelDevKit::MirelDevKit,
                  KESTRUM_NAMED_FUNCTION("get_model", getModel)
                      .documented("The model of the board's chip: apply_configuration, write, read and its source "
                                  "and sink nodes."),
                  KESTRUM_NAMED_FUNCTION("getModelSinkNode", getModelSinkNode),
                  KESTRUM_NAMED_FUNCTION("getModelSourceNode", getModelSourceNode)
                      .documented("The node the chip's events come out of, to wire into graphs with add_destination."),
                  KESTRUM_NAMED_FUNCTION("get_board_wrapper", getBoardWrapper)
                      .documented("The kit's FX3 board: FPGA, flash and link endpoint calls."),
                  KESTRUM_NAMED_FUNCTION("get_reader_writer", getReaderWriter)
                      .documented("The board's link reader/writer: statistics() tells what the link sent, lost and "
                                  "failed to write."),
                  KESTRUM_NAMED_FUNCTION("get_cluster", getCluster)
                      .documented("The board's cluster monitor module (module 3)."),
                  KESTRUM_NAMED_FUNCTION("get_atisModule", getAtisModule)
                      .documented("The board's ATIS monitor module (module 4)."),
                  KESTRUM_NAMED_FUNCTION("start_reader_writer", startReaderWriter)
                      .documented("Starts the board's link thread, which reads and writes the board from then on; a "
                                  "running link stays running."),
                  KESTRUM_NAMED_WAITING_FUNCTION("stop_reader_writer", stopReaderWriter)
                      .documented("Stops the board's link thread; what is queued waits until it starts again."),
                  KESTRUM_NAMED_WAITING_FUNCTION("read_write", readWrite)
                      .documented("One read and write turn of the link on this thread, for a link whose thread is "
                                  "stopped."),
                  KESTRUM_NAMED_FUNCTION("get_io_module", getIoModule)
                      .documented("The board's chip module: its registers, resets, clocks and word counters."),
                  KESTRUM_NAMED_FUNCTION("dropped_packets", droppedPackets)
                      .documented("Packets the board let go because a queue of it was full."));
