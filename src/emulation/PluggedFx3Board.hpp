#pragma once
// What a program (Python's private emulation submodule among them) holds of an
// emulated FX3 board it plugged in: its place, its flash and FPGA as the board sees
// them, its fault switches, and the plug itself.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulation/ChipHandle.hpp"
#include "emulation/Fx3Board.hpp"
#include "emulation/PluggedUsbDevice.hpp"
#include "kestrum/meta/Meta.hpp"

namespace emulation {

class PluggedFx3Board : public PluggedUsbDevice {
public:
    explicit PluggedFx3Board(std::shared_ptr<Fx3Board> board, std::shared_ptr<ChipHandle> chip = nullptr);

    int chipSetId() const;
    void setChipSetId(int id);

    std::vector<std::uint8_t> readFlash(int address, int length) const;
    // Programs the flash directly, as a flash programmer would (bits only clear).
    void writeFlash(int address, const std::vector<std::uint8_t>& bytes);
    void eraseFlashSector(int sector);
    // Every sector erased so far, in order.
    std::vector<unsigned> flashEraseLog() const;

    int fpgaProgramCount() const;
    std::vector<std::uint8_t> lastFpgaBitstream() const;
    int fpgaLoadsFromFlash() const;
    std::vector<std::uint32_t> lastFpgaFlashLoadWords() const;

    // A fault on a control request (value -1: any value) or on a bulk endpoint.
    // The first `skip` matching transfers pass; then `count` are hit (-1: all).
    void setControlFault(int request, int value, Fault fault, int skip, int count);
    void setBulkFault(int endpoint, Fault fault, int skip, int count);
    void clearFaults();

    // The chips on the FPGA's I2C master, by I2C address. std::invalid_argument when
    // no chip of that kind is there.
    int ina226Register(int address, int reg) const;
    // Any register, measurements included: what the chip will read.
    void setIna226Register(int address, int reg, int value);
    int ads1119Register(int address, int reg) const;
    // What a conversion of the inputs of a multiplexer code (0 to 7) gives.
    void setAds1119Sample(int address, int muxCode, int value);
    // The register a read with this command/access byte gives (0x1n: channel n's DAC register).
    int dac7678Register(int address, int command) const;
    // Packets the I2C master has handled, and a wait until they reach n (false when
    // the time-out passes first).
    std::uint64_t i2cPacketsHandled() const;
    bool awaitI2cPackets(std::uint64_t n, int timeoutMs) const;

    // Monitor words the cluster (64-bit) and ATIS (32-bit) modules send the host.
    void emitClusterWords(const std::vector<std::uint64_t>& words);
    void emitAtisWords(const std::vector<std::uint32_t>& words);
    // What a monitor module (3 or 4) received: register pairs flattened (address,
    // value, ...), raw words, route values.
    std::vector<std::uint16_t> monitorRegisterPairs(int moduleId) const;
    std::vector<std::uint32_t> monitorRawWords(int moduleId) const;
    std::vector<std::uint16_t> monitorRouteValues(int moduleId) const;
    // Packets a monitor module received, and a wait until they reach n.
    std::uint64_t monitorPacketsReceived(int moduleId) const;
    bool awaitMonitorReceived(int moduleId, std::uint64_t n, int timeoutMs) const;

    // The I2C writes a slave acknowledged, in order, each its bytes.
    std::vector<std::vector<std::uint8_t>> i2cWrites(int address) const;
    // The chip at this address leaves the bus: nothing sent to it is acknowledged and no
    // reply comes (a chip gone silent).
    void removeI2cSlave(int address);
    // The chip removed from this address back on the bus as it was. ValueError where none was.
    void restoreI2cSlave(int address);

    const std::shared_ptr<Fx3Board>& board() const { return board_; }

private:
    std::shared_ptr<Fx3Board> board_;
};

// Plugs in a new emulated FX3 board, with the modules, I2C chips and emulated chip its
// ids' profile gives, at the next free address of the emulated bus.
PluggedFx3Board plugFx3Board(int vendorId, int productId, const std::string& serialNumber, int chipSetId);
// Unplugs every emulated device of the process.
void unplugAll();

} // namespace emulation

KESTRUM_MEMBERS(emulation::PluggedFx3Board, "_emulation::Fx3Board", (), ());
KESTRUM_FUNCTIONS(emulation::PluggedFx3Board,
                  KESTRUM_FUNCTION(busNumber)
                      .documented("The emulated USB bus the device is on (256)."),
                  KESTRUM_FUNCTION(deviceAddress)
                      .documented("The device's address on the emulated bus."),
                  KESTRUM_FUNCTION(serialNumber), KESTRUM_FUNCTION(isPlugged),
                  KESTRUM_FUNCTION(unplug)
                      .documented("Pulls the device out: transfers in flight end, and opening it fails."),
                  KESTRUM_FUNCTION_WITH_LOCAL_FORM("chip", chipModuleId, chip)
                      .documented("The board's emulated chip: what it was sent, and what it sends."),
                  KESTRUM_FUNCTION(chipSetId), KESTRUM_FUNCTION(setChipSetId, "chip_set_id"),
                  KESTRUM_FUNCTION(readFlash, "address", "length")
                      .documented("Reads length bytes of the emulated board's flash from address."),
                  KESTRUM_FUNCTION(writeFlash, "address", "bytes")
                      .documented("Writes bytes into the emulated board's flash at address, as a flash programmer "
                                  "would."),
                  KESTRUM_FUNCTION(eraseFlashSector, "sector"), KESTRUM_FUNCTION(flashEraseLog),
                  KESTRUM_FUNCTION(fpgaProgramCount), KESTRUM_FUNCTION(lastFpgaBitstream),
                  KESTRUM_FUNCTION(fpgaLoadsFromFlash), KESTRUM_FUNCTION(lastFpgaFlashLoadWords),
                  KESTRUM_FUNCTION(setControlFault, "request", "value", "fault", "skip", "count")
                      .documented("Makes the device's control requests of this request code (0xA5: the FX3's status "
                                  "request) and value (-1: any) misbehave: fault is Fault.failure (they fail at "
                                  "once), Fault.shortTransfer (half their bytes move) or Fault.silence (no answer "
                                  "until their time-out); the first skip of them pass, then count are hit (-1: all)."),
                  KESTRUM_FUNCTION(setBulkFault, "endpoint", "fault", "skip", "count")
                      .documented("Makes the device's bulk transfers on this endpoint (0x01 out, 0x81 in) misbehave "
                                  "as fault says (Fault.failure, shortTransfer, silence); the first skip of them "
                                  "pass, then count are hit (-1: all)."),
                  KESTRUM_FUNCTION(clearFaults)
                      .documented("Clears every fault switch set on the device."),
                  KESTRUM_FUNCTION(ina226Register, "address", "register"),
                  KESTRUM_FUNCTION(setIna226Register, "address", "register", "value")
                      .documented("Sets what register of the INA226 monitor at I2C address reads: value (any "
                                  "register, measurements included)."),
                  KESTRUM_FUNCTION(ads1119Register, "address", "register"),
                  KESTRUM_FUNCTION(setAds1119Sample, "address", "mux_code", "value")
                      .documented("Sets what a conversion of the ADS1119 ADC at I2C address gives for multiplexer "
                                  "code mux_code (0 to 7)."),
                  KESTRUM_FUNCTION(dac7678Register, "address", "command")
                      .documented("What a read of the DAC7678 at I2C address with this command gives (0x1n: channel "
                                  "n's DAC register)."),
                  KESTRUM_FUNCTION(i2cPacketsHandled),
                  KESTRUM_WAITING_FUNCTION(awaitI2cPackets, "n", "timeout_ms")
                      .documented("Waits until the I2C master has handled n packets, at most timeout_ms "
                                  "milliseconds; False when the time ran out."),
                  KESTRUM_FUNCTION(emitClusterWords, "words")
                      .documented("The cluster monitor module sends the host these 64-bit words."),
                  KESTRUM_FUNCTION(emitAtisWords, "words")
                      .documented("The ATIS monitor module sends the host these 32-bit words."),
                  KESTRUM_FUNCTION(monitorRegisterPairs, "module_id")
                      .documented("What monitor module module_id (3 or 4) was sent: register pairs flattened "
                                  "(address, value, ...)."),
                  KESTRUM_FUNCTION(monitorRawWords, "module_id"), KESTRUM_FUNCTION(monitorRouteValues, "module_id"),
                  KESTRUM_FUNCTION(monitorPacketsReceived, "module_id"),
                  KESTRUM_WAITING_FUNCTION(awaitMonitorReceived, "module_id", "n", "timeout_ms"),
                  KESTRUM_FUNCTION(i2cWrites, "address")
                      .documented("The I2C writes the slave at address acknowledged, in order, each its bytes."),
                  KESTRUM_FUNCTION(removeI2cSlave, "address"), KESTRUM_FUNCTION(restoreI2cSlave, "address"));

template <>
struct kestrum::MetaHolder<emulation::Fault> {
    static constexpr std::string_view name = "_emulation::Fault";
    static constexpr std::tuple<> members{};
    static constexpr std::tuple<> constructors{};
};
