#pragma once
// The process's emulated USB bus: the back end, beside libusb, through which plugged-in
// emulated devices are listed, checked and opened like real ones. It joins the
// process-wide USB back end when the first device is plugged in.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emulation/EmulatedUsbDevice.hpp"
#include "usb/UsbBackend.hpp"

namespace emulation {

// Emulated devices sit on a bus number that libusb never reports (its bus numbers
// are 8-bit), so they never shadow a real device.
inline constexpr std::uint16_t EmulatedBusNumber = 0x100;

struct UsbPlace {
    std::uint16_t bus = EmulatedBusNumber;
    std::uint16_t address = 0;
};

class EmulatedBus final : public usb::Backend {
public:
    static EmulatedBus& instance();

    // Plugs a device in at the given place, or at the lowest free address of the
    // emulated bus; answers its place. Throws std::invalid_argument when the place is
    // taken, not a valid address (1 to 127), the device is already plugged in, or another
    // device with its serial number (one not empty) is.
    UsbPlace plug(const std::shared_ptr<EmulatedUsbDevice>& device, std::optional<UsbPlace> place = std::nullopt);
    // Unplugs the device (nothing when it is not plugged in): transfers in flight end
    // and every later one finds the device gone; it can no longer be opened.
    void unplug(EmulatedUsbDevice& device);
    void unplugAll();
    std::vector<std::shared_ptr<EmulatedUsbDevice>> devices() const;

    std::vector<device::DeviceInfo> listDevices(usb::VendorId vendor, usb::ProductId product) override;
    bool hasDevice(std::uint16_t bus, std::uint16_t address) override;
    std::optional<std::string> serialNumberAt(std::uint16_t bus, std::uint16_t address) override;
    bool readyToClaim(std::uint16_t bus, std::uint16_t address) override;
    std::unique_ptr<usb::DeviceConnection> open(std::uint16_t bus, std::uint16_t address) override;

private:
    EmulatedBus() = default;
    std::shared_ptr<EmulatedUsbDevice> find(std::uint16_t bus, std::uint16_t address) const;

    mutable std::mutex mutex_;
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::shared_ptr<EmulatedUsbDevice>> devices_;
};

} // namespace emulation
