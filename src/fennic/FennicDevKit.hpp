#pragma once
// The fennic dev kit: an FX3 board (0x04B4:0x5BC1) whose FPGA reaches the fennic chip
// (module 2), an I2C master (module 1) with the INA226 power monitors of the chip's RAM,
// logic and IO rails, and the cluster (module 3) and ATIS (module 4) monitor modules.
// Opening it routes the link's packets to these, starts the link, brings the chip out of
// reset with its registers reset and every sensor pixel killed, and calibrates the
// monitors. A measurement takes two calls: a measure call asks a monitor for one
// reading, and readMeasurements returns the readings that came since the last one.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "boards/common/Fx3LinkBoard.hpp"
#include "boards/common/KitProfile.hpp"
#include "device/DeviceInfo.hpp"
#include "fennic/Event.hpp"
#include "fennic/FennicModel.hpp"
#include "fennic/TolvaneModule.hpp"
#include "kestrum/wire/BoxedPtr.hpp"
#include "kestrum/meta/Meta.hpp"
#include "tolvane/modules/AtisModule.hpp"
#include "tolvane/modules/Cluster.hpp"
#include "tolvane/modules/I2cMaster.hpp"
#include "tolvane/monitor/Ina226.hpp"

namespace fennicDevKit {

inline constexpr const char* FENNIC_BOARD_NAME = "FennicDevKit";
inline constexpr std::uint16_t FENNIC_VENDOR_ID = 0x04B4;
inline constexpr std::uint16_t FENNIC_PRODUCT_ID = 0x5BC1;
// Every board of these ids is a fennic dev kit: nothing is opened to tell them apart.
inline constexpr boards::common::KitProfile FENNIC_KIT{FENNIC_BOARD_NAME, FENNIC_VENDOR_ID, FENNIC_PRODUCT_ID,
                                                       std::nullopt, 0};

class FennicDevKit : public boards::common::Fx3LinkBoard {
public:
    static constexpr std::uint8_t i2cModuleId = 1;
    static constexpr std::uint8_t chipModuleId = 2;
    static constexpr std::uint8_t clusterModuleId = 3;
    static constexpr std::uint8_t atisModuleId = 4;
    static constexpr std::uint32_t ramMonitorAddress = 0x40;
    static constexpr std::uint32_t logicMonitorAddress = 0x41;
    static constexpr std::uint32_t ioMonitorAddress = 0x44;
    // The rails' channels in measurements (the IO rail is 4, not 2).
    static constexpr std::uint8_t ramChannel = 0;
    static constexpr std::uint8_t logicChannel = 1;
    static constexpr std::uint8_t ioChannel = 4;
    // The monitors' shunt, in ohms.
    static constexpr double shuntOhms = 0.002;

    // Opens the board the description names (std::runtime_error when the device there
    // is not a 0x04B4:0x5BC1 board), builds its modules, routes the link's packets to
    // them, then runs init. A failure stops the link before anything is destroyed.
    explicit FennicDevKit(const device::DeviceInfo& info);
    // Stops the link first: nothing is dispatched into what is being destroyed.
    ~FennicDevKit() override;

    // The chip's bring-up (starting the link) and the monitors' set-up.
    void init();
    // Each monitor in turn: shunt and bus measured continuously, 140 us conversions,
    // 4 samples averaged; then calibrated for the finest current step.
    void monitorInit();
    // A kill event for each of the sensor's 128 x 128 pixels, row by row.
    void killAllPixels();

    fennic::FennicModel& getModel() { return model_; }
    kestrum::BoxedPtr getModelSinkNode() { return model_.getSinkNode().getInput(); }
    fennic::FennicModel::SourceNode& getModelSourceNode() { return model_.getSourceNode(); }
    TolvaneModule& getIoModule() { return module_; }
    tolvane::modules::cluster::Cluster& getCluster() { return cluster_; }
    tolvane::modules::atismodule::AtisModule& getAtisModule() { return atis_; }

    void measureRamVoltage() { ram_.issueReadBusVoltage(); }
    void measureRamCurrent() { ram_.issueReadCurrent(); }
    void measureRamPower() { ram_.issueReadPower(); }
    void measureLogicVoltage() { logic_.issueReadBusVoltage(); }
    void measureLogicCurrent() { logic_.issueReadCurrent(); }
    void measureLogicPower() { logic_.issueReadPower(); }
    void measureIoVoltage() { io_.issueReadBusVoltage(); }
    void measureIoCurrent() { io_.issueReadCurrent(); }
    void measureIoPower() { io_.issueReadPower(); }
    // The readings that arrived since the last call: the RAM rail's, then the logic
    // rail's, then the IO rail's, each in arrival order. It waits for the replies of
    // the measure calls made since the last one; one that never comes raises
    // std::runtime_error naming its monitor, and the call's other readings are let go
    // with it, never returned by a later call.
    std::vector<fennic::event::Measurement> readMeasurements();

    // Packets let go because a queue of this board was full: the inboxes of the chip
    // module and the monitor modules, and the rail monitors' replies of the requests
    // given up because more waited unread than a monitor keeps.
    std::uint64_t droppedPackets() const;

    // How long readMeasurements waits for a reply.
    void setReplyTimeout(std::chrono::milliseconds timeout);
    // How long the monitors' requests given up are remembered once they left.
    void setForgetAfter(std::chrono::milliseconds after);

    // The pauses of init, as a fraction of their length (1 on hardware); for tests.
    static void setPauseScale(double scale);

private:
    static const device::DeviceInfo& checked(const device::DeviceInfo& info);
    void routes();
    void pause(std::chrono::milliseconds length) const;

    TolvaneModule module_;
    fennic::FennicModel model_; // borrows module_
    tolvane::modules::i2c::I2cMaster i2c_;
    tolvane::modules::cluster::Cluster cluster_;
    tolvane::modules::atismodule::AtisModule atis_;
    tolvane::monitor::ina226::Ina226 ram_;
    tolvane::monitor::ina226::Ina226 logic_;
    tolvane::monitor::ina226::Ina226 io_;
};

// Lists every 0x04B4:0x5BC1 board on USB as a fennic dev kit, in the USB listing's order.
using FennicDiscoverer = boards::common::KitDiscoverer<FENNIC_KIT>;

} // namespace fennicDevKit

KESTRUM_MEMBERS(fennicDevKit::FennicDevKit, "fennicDevKit::FennicDevKit", (), ());
KESTRUM_FUNCTIONS(fennicDevKit::FennicDevKit,
                  KESTRUM_NAMED_FUNCTION("get_model", getModel)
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
                  KESTRUM_WAITING_FUNCTION(measureRamVoltage)
                      .documented("Asks for one reading of the RAM rail's voltage; read_measurements() takes it."),
                  KESTRUM_WAITING_FUNCTION(measureRamCurrent),
                  KESTRUM_WAITING_FUNCTION(measureRamPower)
                      .documented("Asks for one reading of the RAM rail's power; read_measurements() takes it."),
                  KESTRUM_WAITING_FUNCTION(measureLogicVoltage), KESTRUM_WAITING_FUNCTION(measureLogicCurrent),
                  KESTRUM_WAITING_FUNCTION(measureLogicPower), KESTRUM_WAITING_FUNCTION(measureIoVoltage),
                  KESTRUM_WAITING_FUNCTION(measureIoCurrent),
                  KESTRUM_WAITING_FUNCTION(measureIoPower)
                      .documented("Asks for one reading of the io rail's power; read_measurements() takes it."),
                  KESTRUM_WAITING_FUNCTION(readMeasurements)
                      .documented("The rail readings asked for since the last call, waiting for them; RuntimeError "
                                  "names a monitor that did not answer."),
                  KESTRUM_NAMED_FUNCTION("get_io_module", getIoModule)
                      .documented("The board's chip module: its registers, resets, clocks and word counters."),
                  KESTRUM_FUNCTION(getCluster)
                      .documented("The board's cluster monitor module (module 3)."),
                  KESTRUM_FUNCTION(getAtisModule)
                      .documented("The board's ATIS monitor module (module 4)."),
                  KESTRUM_FUNCTION(droppedPackets)
                      .documented("Packets the board let go because a queue of it was full."));
