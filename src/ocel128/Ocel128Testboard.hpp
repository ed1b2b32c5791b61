#pragma once
// The FX3 test board of the ocel128 sensor (0x04B4:0x5BC2, daughter-board chip-set id 7):
// the board link, the sensor's module on it (module 2) and the sensor's model over that
// module. Opening builds them and routes module 2's packets to the module; it starts
// neither the link nor the sensor's bring-up (Setup), which are the caller's steps.
// Packets queued before the link starts wait for it, in order.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "boards/common/Fx3LinkBoard.hpp"
#include "boards/common/KitProfile.hpp"
#include "device/DeviceInfo.hpp"
#include "kestrum/wire/BoxedPtr.hpp"
#include "kestrum/meta/Meta.hpp"
#include "ocel128/Ocel128Model.hpp"
#include "ocel128/TolvaneModule.hpp"

namespace ocel128Testboard {

inline constexpr const char* OCEL128_TEST_BOARD_NAME = "Ocel128Testboard";
inline constexpr std::uint16_t OCEL128_TEST_BOARD_VENDOR_ID = 0x04B4;
inline constexpr std::uint16_t OCEL128_TEST_BOARD_PRODUCT_ID = 0x5BC2;
// What the sensor's daughter board answers to the FX3's chip-set id request.
inline constexpr std::uint8_t OCEL128_CHIP_SET_ID = 7;
// The board's profile row: one daughter board.
inline constexpr boards::common::KitProfile OCEL128_TEST_BOARD{OCEL128_TEST_BOARD_NAME, OCEL128_TEST_BOARD_VENDOR_ID,
                                                              OCEL128_TEST_BOARD_PRODUCT_ID, OCEL128_CHIP_SET_ID, 1};

class Ocel128Testboard : public boards::common::Fx3LinkBoard {
public:
    static constexpr std::uint8_t chipModuleId = TolvaneModule::defaultModuleId;
    // Between the steps of Setup: the sensor's logic settles after each release.
    static constexpr std::chrono::milliseconds setupPause{100};
    // The register and value that Setup writes first.
    static constexpr std::uint16_t setupRegister = 0;
    static constexpr std::uint16_t setupValue = 15;

    // Opens the board the description names (std::runtime_error for another board
    // there), queues the module's route packet, starts the model's worker and routes
    // module 2's packets; the link stays stopped.
    explicit Ocel128Testboard(const device::DeviceInfo& info);
    // The link stops first, then the model and the module go.
    ~Ocel128Testboard() override;

    ocel128::Ocel128Model& getModel() { return *model_; }
    // The model's sink-node input, for wiring graph nodes of this process to the model.
    kestrum::BoxedPtr getModelSinkNode() { return model_->getSinkNode().getInput(); }
    ocel128::Ocel128Model::SourceNode& getModelSourceNode() { return model_->getSourceNode(); }
    TolvaneModule& getIoModule() { return *module_; }

    // The sensor's bring-up: register 0 to 15, then the logic reset and the DVS reset
    // released, 100 ms apart. It returns once its packets reached the board, and raises
    // when the link lost any ("... did not reach the board: ..."); queued before the link
    // starts, they leave once it runs, and it returns after the pauses.
    // Two bring-ups at once would interleave their steps: they run one after the other.
    void Setup();

    // Packets let go because the chip module's inbox was full.
    std::uint64_t droppedPackets() const { return module_->droppedPackets(); }

private:
    std::unique_ptr<TolvaneModule> module_;
    std::unique_ptr<ocel128::Ocel128Model> model_;
    std::mutex setupMutex_;
};

// Lists the ocel128 test boards on USB: the FX3 boards 0x04B4:0x5BC2 that can be claimed
// and whose daughter board answers chip-set id 7, in the USB listing's order, named
// "Ocel128Testboard" with one daughter board.
using Ocel128TestboardDiscoverer = boards::common::KitDiscoverer<OCEL128_TEST_BOARD>;

} // namespace ocel128Testboard

// The served table: the row order is the call index on the wire.
KESTRUM_MEMBERS(ocel128Testboard::Ocel128Testboard, "ocel128Testboard::Ocel128Testboard", (), ());
KESTRUM_FUNCTIONS(ocel128Testboard::Ocel128Testboard,
                  KESTRUM_FUNCTION(getModel)
                      .documented("The model of the board's sensor: apply_configuration, write, read and its source "
                                  "and sink nodes."),
                  KESTRUM_FUNCTION(getModelSinkNode),
                  KESTRUM_FUNCTION(getModelSourceNode)
                      .documented("The node the chip's events come out of, to wire into graphs with add_destination."),
                  KESTRUM_FUNCTION(getReaderWriter)
                      .documented("The board's link reader/writer: statistics() tells what the link sent, lost and "
                                  "failed to write."),
                  KESTRUM_FUNCTION(startReaderWriter)
                      .documented("Starts the board's link thread, which reads and writes the board from then on; a "
                                  "running link stays running."),
                  KESTRUM_WAITING_FUNCTION(stopReaderWriter)
                      .documented("Stops the board's link thread; what is queued waits until it starts again."),
                  KESTRUM_WAITING_FUNCTION(readWrite)
                      .documented("One read and write turn of the link on this thread, for a link whose thread is "
                                  "stopped."),
                  KESTRUM_FUNCTION(getIoModule)
                      .documented("The board's chip module: its registers, resets, clocks and word counters."),
                  KESTRUM_WAITING_FUNCTION(Setup)
                      .documented("Brings the sensor up: its registers, then its resets released."),
                  KESTRUM_FUNCTION(droppedPackets)
                      .documented("Packets the board let go because a queue of it was full."));
