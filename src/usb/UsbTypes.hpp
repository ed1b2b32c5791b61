#pragma once
// Values shared by the USB layer, its back ends and its callers.
#include <array>
#include <cstddef>
#include <cstdint>

namespace usb {

// The setup stage of a control transfer, without its length: that is always the
// length of the data range that goes with it.
struct USBSetupPacket {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
};

// Distinct id types, so that a vendor id and a product id cannot be swapped silently.
struct VendorId {
    constexpr explicit VendorId(std::uint16_t id) : value(id) {}
    std::uint16_t value;
};
struct ProductId {
    constexpr explicit ProductId(std::uint16_t id) : value(id) {}
    std::uint16_t value;
};

// Results of a transfer: 0 or more is the number of data bytes moved (never the
// setup stage). Negative values are failures.
inline constexpr int TransferFailed = -1;   // error, stall, overflow
inline constexpr int InvalidTransfer = -2;  // refused before submission: bad length or time-out (LIBUSB_ERROR_INVALID_PARAM)
inline constexpr int DeviceGone = -4;       // the device left the bus (libusb's LIBUSB_ERROR_NO_DEVICE)
inline constexpr int TransferTimedOut = -7; // nothing moved before the time-out (LIBUSB_ERROR_TIMEOUT)
inline constexpr int TransferCancelled = -10; // ended by cancelTransfers (LIBUSB_ERROR_INTERRUPTED)
// Any other negative value is the code with which libusb refused the transfer.

// Bit 7 of the request type: device to host.
inline constexpr std::uint8_t DirectionIn = 0x80;

// The 8 bytes of the setup stage on the wire, little-endian.
constexpr std::array<std::uint8_t, 8> encodeSetupStage(const USBSetupPacket& setup, std::uint16_t length)
{
    return {setup.requestType,
            setup.request,
            static_cast<std::uint8_t>(setup.value & 0xFF),
            static_cast<std::uint8_t>(setup.value >> 8),
            static_cast<std::uint8_t>(setup.index & 0xFF),
            static_cast<std::uint8_t>(setup.index >> 8),
            static_cast<std::uint8_t>(length & 0xFF),
            static_cast<std::uint8_t>(length >> 8)};
}

// The longest data stage a control transfer can announce.
inline constexpr std::size_t MaxControlLength = 0xFFFF;

} // namespace usb
