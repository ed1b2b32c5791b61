#pragma once
// The one seam between the system and USB. Listing devices, asking whether one can
// be claimed and opening one at (bus, address) go through the process-wide back end:
// libusb, and beside it any back end a program added (the emulated boards of a test
// build). An opened device's transfers are virtual calls. Nothing above this seam
// knows which back end a device came from.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/DeviceInfo.hpp"
#include "usb/UsbTypes.hpp"

namespace usb {

// An opened device whose interface 0 is claimed. Every transfer ends by its
// time-out at the latest; results as in UsbTypes.hpp. Any number of threads may
// transfer at once. Destruction cancels what is still in flight and releases the
// claim.
class DeviceConnection {
public:
    virtual ~DeviceConnection() = default;

    virtual int controlWrite(const USBSetupPacket& setup, std::span<const std::uint8_t> data, int timeoutMs) = 0;
    // Writes the received bytes from the start of buffer; the rest stays untouched.
    virtual int controlRead(const USBSetupPacket& setup, std::span<std::uint8_t> buffer, int timeoutMs) = 0;
    virtual int bulkWrite(std::uint8_t endpoint, std::span<const std::uint8_t> data, int timeoutMs) = 0;
    virtual int bulkRead(std::uint8_t endpoint, std::span<std::uint8_t> buffer, int timeoutMs) = 0;

    // Ends every transfer in flight now (each returns TransferCancelled); later
    // transfers run normally.
    virtual void cancelTransfers() = 0;
    // The same for the transfers on one endpoint (0 for control transfers).
    virtual void cancelEndpointTransfers(std::uint8_t endpoint) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;

    // One record per device with these ids, in the back end's order; never throws.
    virtual std::vector<device::DeviceInfo> listDevices(VendorId vendor, ProductId product) = 0;
    // Whether this back end has a device at that place at all.
    virtual bool hasDevice(std::uint16_t bus, std::uint16_t address) = 0;
    // The serial number of the device at that place as the listing reads it: empty where it
    // tells none or cannot be read; nothing where this back end has no device there. Never throws.
    virtual std::optional<std::string> serialNumberAt(std::uint16_t bus, std::uint16_t address) = 0;
    virtual bool readyToClaim(std::uint16_t bus, std::uint16_t address) = 0;
    // Opens and claims; throws std::runtime_error with the opening texts on failure.
    virtual std::unique_ptr<DeviceConnection> open(std::uint16_t bus, std::uint16_t address) = 0;
};

// What opening raises when the device's interface is claimed already: by a board that
// this process opened (through another row or name), or by another program.
inline constexpr const char* heldDeviceError =
    "Error claiming interface: the board is already held (opened by this process or by another program)";

// Adds a back end beside libusb: its devices are listed after libusb's, and it is
// asked first when a device is opened or checked at a place it has.
void addBackend(std::shared_ptr<Backend> backend);

// While one lives on a thread, that thread's listings of libusb's devices share one scan of
// the bus, made at the first of them: a sweep over every kit's ids (the device controller's)
// then costs one libusb context, not one per kit, each of which starts and ends a thread.
// Scopes nest; the scan ends with the outermost.
class SharedScan {
public:
    SharedScan();
    ~SharedScan();
    SharedScan(const SharedScan&) = delete;
    SharedScan& operator=(const SharedScan&) = delete;
};

// The process-wide back end's operations.
std::vector<device::DeviceInfo> listDevices(VendorId vendor, ProductId product);
bool readyToClaim(std::uint16_t bus, std::uint16_t address);
// What tells a device opened at a place from another across a replug or a restart, where its
// ids are not known: its serial number, as Backend::serialNumberAt answers it.
std::optional<std::string> serialNumberAt(std::uint16_t bus, std::uint16_t address);
std::unique_ptr<DeviceConnection> openDevice(std::uint16_t bus, std::uint16_t address);
// Whether the device at that place has these ids: what a board checks before it opens
// a place it was told, since opening takes the device from whatever driver holds it.
bool hasIdsAt(VendorId vendor, ProductId product, std::uint16_t bus, std::uint16_t address);

} // namespace usb
