/*
 * Holds what the device handles have in common: building checked fault switches, and reaching the
 * device, the bus and the optional chip. Each handle class passes its device to the constructor,
 * which refuses null, so the other methods use the pointer without testing it.
 */
#include "emulation/PluggedUsbDevice.hpp"

#include <limits>

#include "emulation/ChipHandle.hpp"
#include "emulation/EmulatedBus.hpp"

namespace emulation {

namespace {
// A negative skip is refused here, as converting it to unsigned would turn -1 into a huge number
// of passing transfers.
unsigned faultSkip(int skip) { return inRange<unsigned>(skip, 0, std::numeric_limits<int>::max(), "skip"); }
int faultCount(int count) { return inRange<int>(count, -1, std::numeric_limits<int>::max(), "fault count"); }
} // namespace

FaultSwitch controlFault(int request, int value, Fault fault, int skip, int count)
{
    // Braced values are evaluated left to right, so with several bad arguments the exception names
    // the first.
    return {TransferKind::control, inRange<std::uint8_t>(request, 0, 255, "request"),
            inRange<int>(value, -1, 0xFFFF, "request value"), fault, faultSkip(skip), faultCount(count)};
}

FaultSwitch bulkFault(int endpoint, Fault fault, int skip, int count)
{
    // Bulk transfers carry no request value, so that slot gets -1, which matches any.
    return {TransferKind::bulk, inRange<std::uint8_t>(endpoint, 0, 255, "endpoint"), -1, fault, faultSkip(skip),
            faultCount(count)};
}

PluggedUsbDevice::PluggedUsbDevice(std::shared_ptr<EmulatedUsbDevice> device, const char* missing,
                                   std::shared_ptr<ChipHandle> chip)
    : device_(std::move(device)), chip_(std::move(chip))
{
    if (!device_) throw std::invalid_argument(missing);
}

int PluggedUsbDevice::busNumber() const { return device_->busNumber(); }
int PluggedUsbDevice::deviceAddress() const { return device_->deviceAddress(); }
std::string PluggedUsbDevice::serialNumber() const { return device_->serialNumber(); }
bool PluggedUsbDevice::isPlugged() const { return device_->plugged(); }
// The handle keeps its share of the device, so its state can still be read after the unplug.
void PluggedUsbDevice::unplug() { EmulatedBus::instance().unplug(*device_); }

std::shared_ptr<ChipHandle> PluggedUsbDevice::chip() const
{
    if (!chip_) throw std::invalid_argument("board " + device_->serialNumber() + " carries no emulated chip");
    return chip_;
}

int PluggedUsbDevice::chipModuleId() const { return chip()->moduleId(); }

} // namespace emulation
