#pragma once
// What a program (Python's private emulation submodule among them) holds of an
// emulated FX3 board it plugged in: its place, its flash and FPGA as the board sees
// them, its fault switches, and the plug itself.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulation/Fx3Board.hpp"
#include "kestrum/Meta.hpp"

namespace emulation {

class PluggedFx3Board {
public:
    explicit PluggedFx3Board(std::shared_ptr<Fx3Board> board);

    int busNumber() const;
    int deviceAddress() const;
    std::string serialNumber() const;
    bool isPlugged() const;
    // Pulls the board out: transfers in flight end, opening it again fails.
    void unplug();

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

    const std::shared_ptr<Fx3Board>& board() const { return board_; }

private:
    std::shared_ptr<Fx3Board> board_;
};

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
                  KESTRUM_FUNCTION(setControlFault), KESTRUM_FUNCTION(setBulkFault), KESTRUM_FUNCTION(clearFaults));

template <>
struct kestrum::MetaHolder<emulation::Fault> {
    static constexpr std::string_view name = "_emulation::Fault";
    static constexpr std::tuple<> members{};
    static constexpr std::tuple<> constructors{};
};
