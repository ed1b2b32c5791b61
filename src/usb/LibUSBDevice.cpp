#include "usb/LibUSBDevice.hpp"

#include <stdexcept>

#include "kestrum/workers/BoardAnswers.hpp"

namespace usb {

namespace {
// Every transfer tells the served call on this thread, if any, what the board did. A transfer
// cancelled, refused or failed says nothing of whether the board answers, and neither does a
// bulk read that timed out: a board with nothing to send lets it time out too.
int told(int result, kestrum::BoardKey board, bool timeOutTells = true)
{
    if (result >= 0) kestrum::boardAnswered(board);
    else if (result == TransferTimedOut && timeOutTells) kestrum::boardTimedOut(board);
    return result;
}
} // namespace

LibUSBDevice::LibUSBDevice(std::uint16_t busNumber, std::uint16_t deviceAddress, std::string_view serial)
    : connection_(openDevice(busNumber, deviceAddress)), board_(boardKeyAt(busNumber, deviceAddress, serial))
{
}

LibUSBDevice::LibUSBDevice(std::unique_ptr<DeviceConnection> connection) : connection_(std::move(connection))
{
    if (!connection_) throw std::invalid_argument("LibUSBDevice needs an opened device");
}

LibUSBDevice::~LibUSBDevice() = default;

// A time-out of 0 would let libusb wait for ever: every transfer here ends by its time-out.
int LibUSBDevice::controlWrite(USBSetupPacket setup, std::span<const std::uint8_t> data, int timeoutMs)
{
    if (timeoutMs <= 0) return InvalidTransfer;
    return told(connection_->controlWrite(setup, data, timeoutMs), board_);
}

int LibUSBDevice::controlRead(USBSetupPacket setup, std::span<std::uint8_t> buffer, int timeoutMs)
{
    if (timeoutMs <= 0) return InvalidTransfer;
    return told(connection_->controlRead(setup, buffer, timeoutMs), board_);
}

int LibUSBDevice::bulkWrite(std::uint8_t endpoint, std::span<const std::uint8_t> data, int timeoutMs)
{
    if (timeoutMs <= 0) return InvalidTransfer;
    return told(connection_->bulkWrite(endpoint, data, timeoutMs), board_);
}

int LibUSBDevice::bulkRead(std::uint8_t endpoint, std::span<std::uint8_t> buffer, int timeoutMs)
{
    if (timeoutMs <= 0) return InvalidTransfer;
    return told(connection_->bulkRead(endpoint, buffer, timeoutMs), board_, false);
}

void LibUSBDevice::cancelTransfers()
{
    connection_->cancelTransfers();
}

void LibUSBDevice::cancelEndpointTransfers(std::uint8_t endpoint)
{
    connection_->cancelEndpointTransfers(endpoint);
}

std::vector<device::DeviceInfo> getDevicesWithVidPid(VendorId vendor, ProductId product)
{
    return listDevices(vendor, product);
}

bool IsLibUsbDeviceReadyToClaim(std::uint16_t busNumber, std::uint16_t deviceAddress)
{
    return readyToClaim(busNumber, deviceAddress);
}

} // namespace usb
