#pragma once
// An emulated FX3 board: the FX3 firmware's vendor requests over an SPI flash model
// and FPGA program accounting, and the GPIF link to the emulated FPGA's modules.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emulation/ChipRegistry.hpp"
#include "emulation/EmulatedUsbDevice.hpp"
#include "emulation/GpifLink.hpp"
#include "emulation/I2cPeripherals.hpp"
#include "emulation/MonitorModules.hpp"
#include "emulation/SpiFlash.hpp"

namespace emulation {

// The ids FX3 boards enumerate with: the mother boards and the dev kit.
inline constexpr std::uint16_t Fx3VendorId = 0x04B4;
inline constexpr std::uint16_t Fx3MotherBoardProductId = 0x5BC2;

// The FPGA modules of an emulated FX3 board, by module id (the monitors unless its
// layout leaves them out).
inline constexpr unsigned I2cMasterModuleId = 1;
inline constexpr unsigned ClusterMonitorModuleId = 3;
inline constexpr unsigned AtisMonitorModuleId = 4;
// The usual chips on the I2C master's bus, at the addresses most boards give them: the
// INA226 power monitors of the RAM, logic and IO rails, the rail DAC7678 and the two
// ADS1119 current ADCs. A board's layout may put others in their place.
inline constexpr std::array<std::uint32_t, 3> Ina226Addresses{0x40, 0x41, 0x44};
inline constexpr std::uint32_t Dac7678Address = 0x48;
inline constexpr std::array<std::uint32_t, 2> Ads1119Addresses{0x4E, 0x4F};

class Fx3Board : public EmulatedUsbDevice {
public:
    // What the FPGA received from the host, and how it was loaded.
    struct FpgaAccount {
        std::uint64_t programsStarted = 0;   // announcements of a bitstream from the host
        std::uint64_t programsCompleted = 0; // bitstreams received in full
        std::uint64_t bytesReceived = 0;
        std::vector<std::uint8_t> lastBitstream;
        std::uint64_t loadsFromFlash = 0;
        std::array<std::uint32_t, 2> lastFlashLoadWords{}; // the two words of the last load from flash
        std::uint64_t resets = 0;
    };

    struct RequestCounts {
        std::uint64_t statusPolls = 0;
        std::uint64_t requestsWhileBusy = 0; // flash or FPGA requests while the status said busy
        std::uint64_t refused = 0;           // requests the firmware stalled
        std::string lastRefusal;
    };

    Fx3Board(usb::VendorId vendor, usb::ProductId product, std::string serialNumber, std::uint8_t chipSetId,
             const BoardLayout& layout = {});

    SpiFlash& flash() { return flash_; }
    GpifLink& gpif() { return *gpif_; }
    // The modules the FPGA comes with (a test may replace or remove them in gpif()); the
    // monitors are on the link only where the board's layout has them.
    I2cMasterModule& i2cMaster() { return *i2cMaster_; }
    MonitorModule& clusterMonitor() { return *clusterMonitor_; }
    MonitorModule& atisMonitor() { return *atisMonitor_; }

    std::uint8_t chipSetId() const;
    void setChipSetId(std::uint8_t id);
    // How many status polls answer busy after each erase, flash write and FPGA program.
    void setBusyPolls(unsigned polls);

    FpgaAccount fpga() const;
    RequestCounts requests() const;

protected:
    int handleControlWrite(const usb::USBSetupPacket& setup, std::span<const std::uint8_t> data,
                           const TransferScope& scope) override;
    int handleControlRead(const usb::USBSetupPacket& setup, std::span<std::uint8_t> buffer,
                          const TransferScope& scope) override;
    int handleBulkWrite(std::uint8_t endpoint, std::span<const std::uint8_t> data, const TransferScope& scope) override;
    int handleBulkRead(std::uint8_t endpoint, std::span<std::uint8_t> buffer, const TransferScope& scope) override;
    void onClaimed() override;
    void wakeTransfers() override;
    void onReadCutShort(std::uint8_t endpoint) override;

private:
    struct Transfer {
        std::uint32_t address = 0;
        std::uint32_t remaining = 0;
    };

    int refuse(std::string why);
    void startedWork(); // the status reads busy for a while

    mutable std::mutex mutex_;
    SpiFlash flash_;
    const std::shared_ptr<GpifLink> gpif_ = std::make_shared<GpifLink>();
    std::uint8_t chipSetId_;
    unsigned busyPolls_ = 3;
    unsigned busyLeft_ = 0;
    std::optional<Transfer> flashWrite_;
    std::optional<Transfer> flashRead_;
    std::optional<std::uint32_t> fpgaLength_; // a bitstream being received
    std::vector<std::uint8_t> bitstream_;
    FpgaAccount fpga_;
    RequestCounts requests_;
    std::shared_ptr<I2cMasterModule> i2cMaster_;
    std::shared_ptr<MonitorModule> clusterMonitor_;
    std::shared_ptr<MonitorModule> atisMonitor_;
};

// The board's link, shared with the board: a chip holds it weakly and reaches it only
// while the board lives.
std::shared_ptr<GpifLink> gpifOf(const std::shared_ptr<Fx3Board>& board);

} // namespace emulation
