#pragma once
// What a program (Python's private emulation submodule among them) holds of an
// emulated FX3 boot loader it plugged in: its place, what it took into RAM, its start
// request, its fault switches and the plug itself.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulation/EmulatedUsbDevice.hpp"
#include "emulation/Fx3BootLoader.hpp"
#include "emulation/PluggedUsbDevice.hpp"
#include "kestrum/meta/Meta.hpp"

namespace emulation {

class PluggedFx3BootLoader : public PluggedUsbDevice {
public:
    explicit PluggedFx3BootLoader(std::shared_ptr<Fx3BootLoader> loader);

    // The RAM writes taken, in order: their addresses and their lengths.
    std::vector<std::uint32_t> ramWriteAddresses() const;
    std::vector<std::uint32_t> ramWriteSizes() const;
    // At most 1 MiB of RAM as the writes left it (0 where nothing was written).
    std::vector<std::uint8_t> readRam(std::int64_t address, int length) const;
    bool isStarted() const;
    // The entry address of the start request, or -1 before one came.
    std::int64_t startAddress() const;
    // Requests the host has sent that have not ended yet.
    int transfersInFlight() const;

    // A fault on a control request (value -1: any value); the first `skip` matching
    // transfers pass, then `count` are hit (-1: all).
    void setControlFault(int request, int value, Fault fault, int skip, int count);
    void clearFaults();

private:
    std::shared_ptr<Fx3BootLoader> loader_;
};

// Plugs in a new emulated FX3 boot loader (0x04B4:0x00F3) at the next free address.
PluggedFx3BootLoader plugFx3BootLoader(const std::string& serialNumber);

} // namespace emulation

KESTRUM_MEMBERS(emulation::PluggedFx3BootLoader, "_emulation::Fx3BootLoader", (), ());
KESTRUM_FUNCTIONS(emulation::PluggedFx3BootLoader,
                  KESTRUM_FUNCTION(busNumber)
                      .documented("The emulated USB bus the device is on (256)."),
                  KESTRUM_FUNCTION(deviceAddress)
                      .documented("The device's address on the emulated bus."),
                  KESTRUM_FUNCTION(serialNumber), KESTRUM_FUNCTION(isPlugged),
                  KESTRUM_FUNCTION(unplug)
                      .documented("Pulls the device out: transfers in flight end, and opening it fails."),
                  KESTRUM_FUNCTION(ramWriteAddresses), KESTRUM_FUNCTION(ramWriteSizes),
                  KESTRUM_FUNCTION(readRam, "address", "length"), KESTRUM_FUNCTION(isStarted),
                  KESTRUM_FUNCTION(startAddress), KESTRUM_FUNCTION(transfersInFlight),
                  KESTRUM_FUNCTION(setControlFault, "request", "value", "fault", "skip", "count")
                      .documented("Makes the device's control requests of this request code (0xA5: the FX3's status "
                                  "request) and value (-1: any) misbehave: fault is Fault.failure (they fail at "
                                  "once), Fault.shortTransfer (half their bytes move) or Fault.silence (no answer "
                                  "until their time-out); the first skip of them pass, then count are hit (-1: all)."),
                  KESTRUM_FUNCTION(clearFaults)
                      .documented("Clears every fault switch set on the device."));
