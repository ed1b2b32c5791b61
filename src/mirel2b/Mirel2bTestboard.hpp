#pragma once
// The FX3 test board of the mirel2b chip: an FX3 board (0x04B4:0x5BC2) whose daughter
// board answers chip-set id 8. It owns the board link, the chip module (module 2) and
// the chip's model on it, and the supply control: a DAC7678 at I2C address 72 on the
// FPGA's I2C master (module 1) whose channels set the chip's five rails.
//
// Opening builds all of that and starts only the model's worker: the link, the DAC's
// reference, the rails, power, clocks and resets are left to calls, and packets queued
// before the link starts wait for it.
#include <cstdint>
#include <vector>

#include "boards/common/Fx3LinkBoard.hpp"
#include "boards/common/KitProfile.hpp"
#include "boards/common/SupplyRails.hpp"
#include "device/DeviceInfo.hpp"
#include "kestrum/wire/BoxedPtr.hpp"
#include "kestrum/meta/Meta.hpp"
#include "mirel2b/Mirel2bModel.hpp"
#include "mirel2b/TolvaneModule.hpp"
#include "tolvane/TolvaneReaderWriter.hpp"
#include "tolvane/dac/Dac7678.hpp"
#include "tolvane/modules/I2cMaster.hpp"

namespace mirel2bTestboard {

inline constexpr const char* MIREL2B_TESTBOARD_NAME = "Mirel2bTestboard";
inline constexpr std::uint16_t MIREL2B_TESTBOARD_VENDOR_ID = 0x04B4;
inline constexpr std::uint16_t MIREL2B_TESTBOARD_PRODUCT_ID = 0x5BC2;
// What a mirel2b test board's daughter board answers to the chip-set id request.
inline constexpr std::uint8_t MIREL2B_CHIP_SET_ID = 8;
inline constexpr boards::common::KitProfile MIREL2B_TESTBOARD{MIREL2B_TESTBOARD_NAME, MIREL2B_TESTBOARD_VENDOR_ID,
                                                              MIREL2B_TESTBOARD_PRODUCT_ID, MIREL2B_CHIP_SET_ID, 1};

// The supply rails; the index is the DAC channel.
enum Rail : std::uint8_t { ioRail = 0, ramRail = 1, logicRail = 2, pixelDigitalRail = 3, pixelAnalogRail = 4 };
inline constexpr std::size_t railCount = 5;

class Mirel2bTestboard : public boards::common::Fx3LinkBoard {
public:
    static constexpr std::uint8_t i2cModuleId = 1;
    static constexpr std::uint8_t chipModuleId = 2;
    static constexpr int dacAddress = 72;

    // Opens the board at the description's place: std::runtime_error when the device
    // there has other USB ids or another chip-set id, or cannot be opened.
    explicit Mirel2bTestboard(const device::DeviceInfo& info);
    // Stops the link, then lets the DAC, the I2C master, the model and the chip module go.
    ~Mirel2bTestboard() override;

    mirel2b::Mirel2bModel& getModel() { return model_; }
    kestrum::BoxedPtr getModelSinkNode() { return model_.getSinkNode().getInput(); }
    mirel2b::Mirel2bModel::SourceNode& getModelSourceNode() { return model_.getSourceNode(); }
    TolvaneModule& getIoModule() { return module_; }
    tolvane::dac::dac7678::Dac7678& getDac() { return rails_.dac(); }

    // Each writes the rail's DAC code (write and update) and then records the voltage.
    // A voltage that is not finite or whose code falls outside 0 to 4095 is refused
    // (std::invalid_argument) before anything is sent or recorded.
    void setVddIo(double volts) { rails_.set(ioRail, volts); }
    void setVddRam(double volts) { rails_.set(ramRail, volts); }
    void setVddLogic(double volts) { rails_.set(logicRail, volts); }
    void setVddPixelDigital(double volts) { rails_.set(pixelDigitalRail, volts); }
    void setVddPixelAnalog(double volts) { rails_.set(pixelAnalogRail, volts); }
    // The voltages last set, by rail (0 until set).
    std::vector<double> railVoltages() const { return rails_.voltages(); }

    // Packets let go because a queue of this board was full: the chip module's inbox
    // and the DAC's replies.
    std::uint64_t droppedPackets() const;

private:
    TolvaneModule module_; // the model's device, outlives it
    mirel2b::Mirel2bModel model_;
    tolvane::modules::i2c::I2cMaster i2c_;
    boards::common::SupplyRails rails_; // the DAC and the voltages set
};

// Lists the claimable mirel2b test boards, named "Mirel2bTestboard", once each.
using Mirel2bTestboardDiscoverer = boards::common::KitDiscoverer<MIREL2B_TESTBOARD>;

} // namespace mirel2bTestboard

KESTRUM_MEMBERS(mirel2bTestboard::Mirel2bTestboard, "mirel2bTestboard::Mirel2bTestboard", (), ());
KESTRUM_FUNCTIONS(mirel2bTestboard::Mirel2bTestboard,
                  KESTRUM_FUNCTION(getModel)
                      .documented("The model of the board's chip: apply_configuration, write, read and its source "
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
                  KESTRUM_FUNCTION(getDac)
                      .documented("The board's DAC."),
                  KESTRUM_WAITING_FUNCTION(setVddIo, "volts")
                      .documented("Sets the io supply rail to volts; ValueError for a voltage the rail's DAC cannot "
                                  "give."),
                  KESTRUM_WAITING_FUNCTION(setVddRam, "volts")
                      .documented("Sets the RAM supply rail to volts; ValueError for a voltage the rail's DAC cannot "
                                  "give."),
                  KESTRUM_WAITING_FUNCTION(setVddLogic, "volts"),
                  KESTRUM_WAITING_FUNCTION(setVddPixelDigital, "volts"),
                  KESTRUM_WAITING_FUNCTION(setVddPixelAnalog, "volts"),
                  KESTRUM_FUNCTION(droppedPackets)
                      .documented("Packets the board let go because a queue of it was full."));
