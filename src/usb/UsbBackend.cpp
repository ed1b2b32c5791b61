/*
 * Routes each device operation to libusb or to a back end added at run time, all held in one
 * process-wide object. A listing joins the results of them all, libusb's first. An operation on
 * one place goes to the first added back end that has a device there, in order of adding, and
 * falls to libusb when none does.
 */
#include "usb/UsbBackend.hpp"

#include <algorithm>
#include <mutex>

#include "usb/LibUsbBackend.hpp"

namespace usb {

namespace {

struct ProcessBackend {
    std::mutex mutex;
    LibUsbBackend libusb;
    std::vector<std::shared_ptr<Backend>> added;

    // Returns a copy, so the lock is held only while copying: the back ends are then called
    // without it, and the shared pointers keep them alive through the caller's loop.
    std::vector<std::shared_ptr<Backend>> addedNow()
    {
        std::lock_guard lock(mutex);
        return added;
    }
};

ProcessBackend& processBackend()
{
    static ProcessBackend backend;
    return backend;
}

} // namespace

void addBackend(std::shared_ptr<Backend> backend)
{
    if (!backend) return;
    auto& process = processBackend();
    std::lock_guard lock(process.mutex);
    // Compares pointers, so adding the same object twice still lists its devices once.
    if (std::find(process.added.begin(), process.added.end(), backend) == process.added.end())
        process.added.push_back(std::move(backend));
}

std::vector<device::DeviceInfo> listDevices(VendorId vendor, ProductId product)
{
    auto& process = processBackend();
    auto found = process.libusb.listDevices(vendor, product);
    for (const auto& backend : process.addedNow()) {
        auto more = backend->listDevices(vendor, product);
        found.insert(found.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return found;
}

bool readyToClaim(std::uint16_t bus, std::uint16_t address)
{
    auto& process = processBackend();
    for (const auto& backend : process.addedNow()) {
        if (backend->hasDevice(bus, address)) return backend->readyToClaim(bus, address);
    }
    return process.libusb.readyToClaim(bus, address);
}

std::optional<std::string> serialNumberAt(std::uint16_t bus, std::uint16_t address)
{
    auto& process = processBackend();
    for (const auto& backend : process.addedNow()) {
        if (backend->hasDevice(bus, address)) return backend->serialNumberAt(bus, address);
    }
    return process.libusb.serialNumberAt(bus, address);
}

std::unique_ptr<DeviceConnection> openDevice(std::uint16_t bus, std::uint16_t address)
{
    auto& process = processBackend();
    for (const auto& backend : process.addedNow()) {
        if (backend->hasDevice(bus, address)) return backend->open(bus, address);
    }
    return process.libusb.open(bus, address);
}

bool hasIdsAt(VendorId vendor, ProductId product, std::uint16_t bus, std::uint16_t address)
{
    // An empty place and one whose device has other ids both give false.
    for (const auto& info : listDevices(vendor, product))
        if (info.usb_bus_number == bus && info.usb_device_address == address) return true;
    return false;
}

} // namespace usb
