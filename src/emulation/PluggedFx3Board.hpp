#pragma once
// What a program (Python's private emulation submodule among them) holds of an
// emulated FX3 board it plugged in: its place, its flash and FPGA as the board sees
// them, its fault switches, and the plug itself.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulation/Fx3Board.hpp"
#include "emulation/PluggedUsbDevice.hpp"
#include "kestrum/Meta.hpp"
#include "mirel2/Event.hpp"

namespace emulation {

class PluggedFx3Board : public PluggedUsbDevice {
public:
    explicit PluggedFx3Board(std::shared_ptr<Fx3Board> board);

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

    // The mirel2 chip of a board plugged in with chip-set id 4 (std::invalid_argument
    // on another board). It sends the 64-bit output words at eventsPerSecond (0: as
    // fast as the host reads), repetitions times over (0: without end), with its
    // running event count as the spikes' time stamps when stampTimes is set.
    void mirel2Play(const std::vector<std::uint64_t>& words, double eventsPerSecond, std::uint64_t repetitions,
                    bool stampTimes);
    void mirel2StopOutput();
    std::uint64_t mirel2WordsEmitted() const;
    // What the chip parsed from the host's input-interface words, and a wait until it
    // holds n of them (false when the time-out passes first).
    std::vector<mirel2::event::InputEvent> mirel2InputEvents() const;
    std::uint64_t mirel2InputEventCount() const;
    bool awaitMirel2InputEvents(std::uint64_t n, int timeoutMs) const;
    // The chip module's register writes (address, value, ...) and actions, in order.
    std::vector<std::uint16_t> mirel2ModuleRegisterWrites() const;
    std::vector<std::uint16_t> mirel2Actions() const;

    const std::shared_ptr<Fx3Board>& board() const { return board_; }

private:
    std::shared_ptr<Fx3Board> board_;
};

// The output word of a spike of CNN layer 0 to 8, as the emulated mirel2 chip sends it.
std::uint64_t mirel2SpikeWord(int layer, int feature, int y, int x, std::uint32_t timestamp);

// Plugs in a new emulated FX3 board at the next free address of the emulated bus.
PluggedFx3Board plugFx3Board(int vendorId, int productId, const std::string& serialNumber, int chipSetId);
// Unplugs every emulated device of the process.
void unplugAll();

} // namespace emulation

KESTRUM_MEMBERS(emulation::PluggedFx3Board, "_emulation::Fx3Board", (), ());
KESTRUM_FUNCTIONS(emulation::PluggedFx3Board, KESTRUM_FUNCTION(busNumber), KESTRUM_FUNCTION(deviceAddress),
                  KESTRUM_FUNCTION(serialNumber), KESTRUM_FUNCTION(isPlugged), KESTRUM_FUNCTION(unplug),
                  KESTRUM_FUNCTION(chipSetId), KESTRUM_FUNCTION(setChipSetId), KESTRUM_FUNCTION(readFlash),
                  KESTRUM_FUNCTION(writeFlash), KESTRUM_FUNCTION(eraseFlashSector), KESTRUM_FUNCTION(flashEraseLog),
                  KESTRUM_FUNCTION(fpgaProgramCount), KESTRUM_FUNCTION(lastFpgaBitstream),
                  KESTRUM_FUNCTION(fpgaLoadsFromFlash), KESTRUM_FUNCTION(lastFpgaFlashLoadWords),
                  KESTRUM_FUNCTION(setControlFault), KESTRUM_FUNCTION(setBulkFault), KESTRUM_FUNCTION(clearFaults),
                  KESTRUM_FUNCTION(ina226Register), KESTRUM_FUNCTION(setIna226Register),
                  KESTRUM_FUNCTION(ads1119Register), KESTRUM_FUNCTION(setAds1119Sample),
                  KESTRUM_FUNCTION(dac7678Register), KESTRUM_FUNCTION(i2cPacketsHandled),
                  KESTRUM_WAITING_FUNCTION(awaitI2cPackets), KESTRUM_FUNCTION(emitClusterWords),
                  KESTRUM_FUNCTION(emitAtisWords), KESTRUM_FUNCTION(monitorRegisterPairs),
                  KESTRUM_FUNCTION(monitorRawWords), KESTRUM_FUNCTION(monitorRouteValues),
                  KESTRUM_FUNCTION(monitorPacketsReceived), KESTRUM_WAITING_FUNCTION(awaitMonitorReceived),
                  KESTRUM_FUNCTION(i2cWrites), KESTRUM_FUNCTION(mirel2Play), KESTRUM_FUNCTION(mirel2StopOutput),
                  KESTRUM_FUNCTION(mirel2WordsEmitted), KESTRUM_FUNCTION(mirel2InputEvents),
                  KESTRUM_FUNCTION(mirel2InputEventCount), KESTRUM_WAITING_FUNCTION(awaitMirel2InputEvents),
                  KESTRUM_FUNCTION(mirel2ModuleRegisterWrites), KESTRUM_FUNCTION(mirel2Actions));

template <>
struct kestrum::MetaHolder<emulation::Fault> {
    static constexpr std::string_view name = "_emulation::Fault";
    static constexpr std::tuple<> members{};
    static constexpr std::tuple<> constructors{};
};
