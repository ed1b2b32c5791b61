#pragma once
// One opened USB device with interface 0 claimed, and the listing functions. Boards,
// discoverers and the flasher reach USB only through these.
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "device/DeviceInfo.hpp"
#include "kestrum/workers/BoardAnswers.hpp"
#include "usb/UsbBackend.hpp"
#include "usb/UsbTypes.hpp"

namespace usb {

class LibUSBDevice {
public:
    // Opens the device at that place through the process-wide back end and claims its
    // interface 0. Throws std::runtime_error ("Device not found", "Error claiming
    // interface", ...) leaving nothing open. `serial`: the serial number the device was
    // listed with, where known, so that a board plugged in where another sat is another board.
    LibUSBDevice(std::uint16_t busNumber, std::uint16_t deviceAddress, std::string_view serial = {});
    // A device opened elsewhere, whose place is not known: its reports are of any board.
    explicit LibUSBDevice(std::unique_ptr<DeviceConnection> connection);
    virtual ~LibUSBDevice();

    LibUSBDevice(const LibUSBDevice&) = delete;
    LibUSBDevice& operator=(const LibUSBDevice&) = delete;

    // Every transfer returns the data bytes moved (0 or more) or a negative result
    // (UsbTypes.hpp), at the latest when its time-out has passed.
    int controlWrite(USBSetupPacket setup, std::span<const std::uint8_t> data, int timeoutMs);
    int controlRead(USBSetupPacket setup, std::span<std::uint8_t> buffer, int timeoutMs);
    int bulkWrite(std::uint8_t endpoint, std::span<const std::uint8_t> data, int timeoutMs);
    int bulkRead(std::uint8_t endpoint, std::span<std::uint8_t> buffer, int timeoutMs);

    template <std::contiguous_iterator It>
    int controlWrite(USBSetupPacket setup, It first, It last, int timeoutMs)
    {
        return controlWrite(setup, asBytes(first, last), timeoutMs);
    }
    template <std::contiguous_iterator It>
    int controlRead(USBSetupPacket setup, It first, It last, int timeoutMs)
    {
        return controlRead(setup, asWritableBytes(first, last), timeoutMs);
    }
    template <std::contiguous_iterator It>
    int bulkWrite(std::uint8_t endpoint, It first, It last, int timeoutMs)
    {
        return bulkWrite(endpoint, asBytes(first, last), timeoutMs);
    }
    template <std::contiguous_iterator It>
    int bulkRead(std::uint8_t endpoint, It first, It last, int timeoutMs)
    {
        return bulkRead(endpoint, asWritableBytes(first, last), timeoutMs);
    }

    // Ends the transfers in flight at once (they report TransferCancelled), so that a thread
    // waiting on a silent endpoint can be stopped without waiting for its time-out.
    void cancelTransfers();
    // Only those on one endpoint (0 for control transfers).
    void cancelEndpointTransfers(std::uint8_t endpoint);

    // The board its transfers report of (kestrum/workers/BoardAnswers.hpp): its USB place and the serial
    // number it was listed with (boardKeyAt), the same for a kit's probe and the kit, and what the
    // board's link and chips report with.
    kestrum::BoardKey board() const { return board_; }

private:
    template <class It>
    static std::span<const std::uint8_t> asBytes(It first, It last)
    {
        static_assert(sizeof(*first) == 1, "transfers carry bytes");
        return {reinterpret_cast<const std::uint8_t*>(std::to_address(first)), static_cast<std::size_t>(last - first)};
    }
    template <class It>
    static std::span<std::uint8_t> asWritableBytes(It first, It last)
    {
        static_assert(sizeof(*first) == 1, "transfers carry bytes");
        return {reinterpret_cast<std::uint8_t*>(std::to_address(first)), static_cast<std::size_t>(last - first)};
    }

    std::unique_ptr<DeviceConnection> connection_;
    kestrum::BoardKey board_ = kestrum::anyBoard;
};

// The board key of the device at a USB place, with the serial number it was listed with where
// known (the bus gives a freed address to the next device plugged in): never anyBoard.
constexpr kestrum::BoardKey boardKeyAt(std::uint16_t busNumber, std::uint16_t deviceAddress,
                                       std::string_view serial = {})
{
    // FNV-1a, kept to the 31 bits above the place's.
    std::uint32_t hash = serial.empty() ? 0 : 2166136261u;
    for (const char c : serial) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return kestrum::BoardKey{hash & 0x7FFFFFFFu} << 33 | kestrum::BoardKey{1} << 32 |
           kestrum::BoardKey{busNumber} << 16 | deviceAddress;
}

// One record per connected device with these ids ("usb" as its type name, the
// serial number read from its string descriptor, or empty when it cannot be read).
std::vector<device::DeviceInfo> getDevicesWithVidPid(VendorId vendor, ProductId product);

// True when the device at that place can be opened and its interface 0 claimed now.
bool IsLibUsbDeviceReadyToClaim(std::uint16_t busNumber, std::uint16_t deviceAddress);

} // namespace usb
