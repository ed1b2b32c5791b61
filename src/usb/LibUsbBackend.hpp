#pragma once
// The libusb back end. Only the USB layer includes this header.
#include <atomic>
#include <cstdint>
#include <memory>

#include <libusb-1.0/libusb.h>

#include "usb/UsbBackend.hpp"

namespace usb {

class LibUsbBackend final : public Backend {
public:
    std::vector<device::DeviceInfo> listDevices(VendorId vendor, ProductId product) override;
    bool hasDevice(std::uint16_t bus, std::uint16_t address) override;
    std::optional<std::string> serialNumberAt(std::uint16_t bus, std::uint16_t address) override;
    bool readyToClaim(std::uint16_t bus, std::uint16_t address) override;
    std::unique_ptr<DeviceConnection> open(std::uint16_t bus, std::uint16_t address) override;
};

// The first device of the list at that place, or null.
libusb_device* findDeviceInList(std::uint16_t bus, std::uint16_t address, libusb_device** list, std::int64_t length);

// Body of a device's event thread: handles libusb events of the context until the
// flag is found false. Every completion handler runs on this thread.
void* eventThreadFunc(void* context, const std::atomic<bool>& running);

} // namespace usb
