#pragma once
// What every handle of a plugged-in emulated device shares: its place on the bus and
// the plug, the range check of values that come from Python, and the fault switches
// of its transfers.
#include <memory>
#include <stdexcept>
#include <string>

#include "emulation/EmulatedUsbDevice.hpp"

namespace emulation {
class ChipHandle;
}

namespace emulation {

// The value as a T, or std::invalid_argument naming it when it is outside [low, high].
template <class T>
T inRange(long long value, long long low, long long high, const char* what)
{
    if (value < low || value > high)
        throw std::invalid_argument(std::string(what) + " must be between " + std::to_string(low) + " and " +
                                    std::to_string(high) + ": " + std::to_string(value));
    return static_cast<T>(value);
}

// A fault on a control request (value -1: any value) or on a bulk endpoint; the first
// `skip` matching transfers pass, then `count` are hit (-1: all).
FaultSwitch controlFault(int request, int value, Fault fault, int skip, int count);
FaultSwitch bulkFault(int endpoint, Fault fault, int skip, int count);

// Base of the handles; its member functions stand in each handle's own function table.
class PluggedUsbDevice {
public:
    int busNumber() const;
    int deviceAddress() const;
    std::string serialNumber() const;
    bool isPlugged() const;
    // Pulls the device out: transfers in flight end, opening it again fails.
    void unplug();
    // The handle of the emulated chip the board's profile put on its link: the family's
    // own handle class. std::invalid_argument for a board without one.
    std::shared_ptr<ChipHandle> chip() const;
    // What a proxy gets for chip(): the chip's module id (a handle is a local object of
    // the process that plugged the board in).
    int chipModuleId() const;

protected:
    // std::invalid_argument with `missing` when there is no device.
    PluggedUsbDevice(std::shared_ptr<EmulatedUsbDevice> device, const char* missing,
                     std::shared_ptr<ChipHandle> chip = nullptr);

private:
    std::shared_ptr<EmulatedUsbDevice> device_;
    std::shared_ptr<ChipHandle> chip_;
};

} // namespace emulation
