/*
 * Keeps the plugged emulated devices in a map keyed by bus and address, and offers them to the USB
 * layer as a back end beside whatever others it has. Plugging and unplugging change the map under
 * a mutex; listing and lookup take shared pointers out of it and question the devices after the
 * lock is gone. Opening a device claims it and wraps it in a connection, whose destruction gives
 * the claim back.
 */
#include "emulation/EmulatedBus.hpp"

#include <stdexcept>
#include <string>

namespace emulation {

namespace {

// An opened emulated device: its transfers go straight to the device.
class EmulatedConnection final : public usb::DeviceConnection {
public:
    explicit EmulatedConnection(std::shared_ptr<EmulatedUsbDevice> device) : device_(std::move(device)) {}
    // The order matters: cancelling first spares the wait from sitting out long time-outs, and the
    // claim goes back last, so the next opener does not meet transfers of this connection.
    ~EmulatedConnection() override
    {
        device_->cancelTransfers();
        device_->waitUntilIdle();
        device_->release();
    }

    int controlWrite(const usb::USBSetupPacket& setup, std::span<const std::uint8_t> data, int timeoutMs) override
    {
        // Oversized control transfers are refused before the device sees them; a length of exactly
        // MaxControlLength still passes. Bulk transfers have no such limit here.
        if (data.size() > usb::MaxControlLength) return usb::InvalidTransfer;
        return device_->controlWrite(setup, data, timeoutMs);
    }
    int controlRead(const usb::USBSetupPacket& setup, std::span<std::uint8_t> buffer, int timeoutMs) override
    {
        if (buffer.size() > usb::MaxControlLength) return usb::InvalidTransfer;
        return device_->controlRead(setup, buffer, timeoutMs);
    }
    int bulkWrite(std::uint8_t endpoint, std::span<const std::uint8_t> data, int timeoutMs) override
    {
        return device_->bulkWrite(endpoint, data, timeoutMs);
    }
    int bulkRead(std::uint8_t endpoint, std::span<std::uint8_t> buffer, int timeoutMs) override
    {
        return device_->bulkRead(endpoint, buffer, timeoutMs);
    }
    void cancelTransfers() override { device_->cancelTransfers(); }
    void cancelEndpointTransfers(std::uint8_t endpoint) override { device_->cancelTransfers(endpoint); }

private:
    std::shared_ptr<EmulatedUsbDevice> device_;
};

} // namespace

EmulatedBus& EmulatedBus::instance()
{
    // The back-end list shares ownership of the bus, and being static it can be used in the lambda
    // below without a capture.
    static const std::shared_ptr<EmulatedBus> bus(new EmulatedBus());
    static std::once_flag joined;
    // Joins the process-wide back end once; from then on its devices are listed and opened.
    std::call_once(joined, [] { usb::addBackend(bus); });
    return *bus;
}

UsbPlace EmulatedBus::plug(const std::shared_ptr<EmulatedUsbDevice>& device, std::optional<UsbPlace> place)
{
    if (!device) throw std::invalid_argument("no device to plug in");
    // Held to the end, so that two threads cannot both find the same place or serial number free.
    // Each check throws before the device or the map is touched, so a refused plug changes
    // nothing.
    std::lock_guard lock(mutex_);
    if (device->plugged()) throw std::invalid_argument("the device is already plugged in");
    // Plugged again by a program that runs its lines again (a notebook's cell), a board of the same
    // serial would be listed twice.
    if (!device->serialNumber().empty())
        for (const auto& [place, other] : devices_)
            if (other->serialNumber() == device->serialNumber())
                throw std::invalid_argument("An emulated device with serial number \"" + device->serialNumber() +
                                            "\" is plugged in already (Bus " + std::to_string(place.first) +
                                            " Device " + std::to_string(place.second) +
                                            "): unplug it first (its unplug(), or unplug_all())");
    // A requested place is taken as given or refused, never moved to a free one. Without a
    // request, the bus number stays at its default and the lowest free address wins: with 1, 2 and
    // 4 taken, the device gets 3.
    UsbPlace chosen;
    if (place) {
        if (place->address < 1 || place->address > 127)
            throw std::invalid_argument("USB device address must be between 1 and 127: " +
                                        std::to_string(place->address));
        if (devices_.count({place->bus, place->address}))
            throw std::invalid_argument("Bus " + std::to_string(place->bus) + " Device " +
                                        std::to_string(place->address) + " is taken by another emulated device");
        chosen = *place;
    } else {
        chosen.address = 1;
        while (chosen.address <= 127 && devices_.count({chosen.bus, chosen.address})) ++chosen.address;
        // The search stops at 128 when 1 to 127 are all taken.
        if (chosen.address > 127) throw std::invalid_argument("the emulated bus is full (127 devices)");
    }
    device->pluggedIn(chosen.bus, chosen.address);
    devices_[{chosen.bus, chosen.address}] = device;
    return chosen;
}

void EmulatedBus::unplug(EmulatedUsbDevice& device)
{
    // Keeps the device alive after its map entry is gone, and lets unplugged() run outside the
    // lock, where it may call back into the bus without deadlock.
    std::shared_ptr<EmulatedUsbDevice> removed;
    {
        std::lock_guard lock(mutex_);
        const auto found = devices_.find({device.busNumber(), device.deviceAddress()});
        // The place alone is not enough: a device that is not on the bus may carry numbers under
        // which another one is plugged. Comparing the pointers leaves that other device alone, and
        // a repeated unplug does nothing.
        if (found == devices_.end() || found->second.get() != &device) return;
        removed = std::move(found->second);
        devices_.erase(found);
    }
    removed->unplugged();
}

void EmulatedBus::unplugAll()
{
    // Swapping empties the bus in one step; the devices are then told one by one without the lock.
    decltype(devices_) removed;
    {
        std::lock_guard lock(mutex_);
        removed.swap(devices_);
    }
    for (auto& [place, device] : removed) device->unplugged();
}

std::vector<std::shared_ptr<EmulatedUsbDevice>> EmulatedBus::devices() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<EmulatedUsbDevice>> all;
    for (const auto& [place, device] : devices_) all.push_back(device);
    return all;
}

std::shared_ptr<EmulatedUsbDevice> EmulatedBus::find(std::uint16_t bus, std::uint16_t address) const
{
    std::lock_guard lock(mutex_);
    const auto found = devices_.find({bus, address});
    return found == devices_.end() ? nullptr : found->second;
}

std::vector<device::DeviceInfo> EmulatedBus::listDevices(usb::VendorId vendor, usb::ProductId product)
{
    std::vector<device::DeviceInfo> found;
    // Works on a snapshot, so a device unplugged meanwhile can still appear in the result.
    for (const auto& device : devices()) {
        if (device->vendorId().value != vendor.value || device->productId().value != product.value) continue;
        device::DeviceInfo info;
        // As libusb's listing reads it: at most 49 characters.
        info.serial_number = device->serialNumber().substr(0, 49);
        info.usb_bus_number = device->busNumber();
        info.usb_device_address = device->deviceAddress();
        info.device_type_name = "usb";
        found.push_back(std::move(info));
    }
    return found;
}

bool EmulatedBus::hasDevice(std::uint16_t bus, std::uint16_t address)
{
    return find(bus, address) != nullptr;
}

std::optional<std::string> EmulatedBus::serialNumberAt(std::uint16_t bus, std::uint16_t address)
{
    const auto device = find(bus, address);
    if (!device) return std::nullopt;
    // Cut to the same 49 characters as in the listing, so that a serial number taken from there
    // compares equal here.
    return device->serialNumber().substr(0, 49);
}

bool EmulatedBus::readyToClaim(std::uint16_t bus, std::uint16_t address)
{
    const auto device = find(bus, address);
    // Only a momentary answer: another caller may claim the device before open is called, so open
    // relies on claim() itself.
    return device && device->plugged() && !device->claimed();
}

std::unique_ptr<usb::DeviceConnection> EmulatedBus::open(std::uint16_t bus, std::uint16_t address)
{
    const auto device = find(bus, address);
    if (!device) throw std::runtime_error("Device not found");
    // The claim is the deciding step; claimed() is asked afterwards just to choose between the
    // message for a device held elsewhere and the general one.
    if (!device->claim())
        throw std::runtime_error(device->claimed() ? usb::heldDeviceError : "Error claiming interface");
    return std::make_unique<EmulatedConnection>(device);
}

} // namespace emulation
