/*
 * Turns a board description into text, an identity, a sort order and a checked USB place. Ordering
 * and place use only the bus number and device address, while the identity rests on the serial
 * number or, without one, on random bits.
 */
#include "device/DeviceInfo.hpp"

#include <limits>
#include <random>
#include <stdexcept>
#include <tuple>

#include "kestrum/base/PeerText.hpp"

namespace device {

std::string DeviceInfo::getDescription() const
{
    return "Bus " + std::to_string(usb_bus_number) + " Device " + std::to_string(usb_device_address) + " " +
           device_type_name;
}

std::string DeviceInfo::storeIdentity() const
{
    if (!serial_number.empty()) return "serial number " + serial_number;
    std::random_device source;
    std::uint64_t drawn = 0;
    // Joins two 32-bit draws into one 64-bit number, the first ending up in the upper half.
    for (int i = 0; i < 2; ++i) drawn = (drawn << 32) | static_cast<std::uint32_t>(source());
    return "no serial number (opened as " + std::to_string(drawn) + ")";
}

bool operator<(const DeviceInfo& a, const DeviceInfo& b)
{
    // With the bus in the upper 32 bits, it outweighs any address: bus 1, address 200 sorts before
    // bus 2, address 1.
    const auto key = [](const DeviceInfo& d) {
        return (static_cast<std::uint64_t>(d.usb_bus_number) << 32) | d.usb_device_address;
    };
    return key(a) < key(b);
}

UsbPlace usbPlaceOf(const DeviceInfo& info)
{
    constexpr auto largest = std::numeric_limits<std::uint16_t>::max();
    const auto refuse = [&](const char* what, std::uint32_t value) {
        throw std::out_of_range(std::string("USB ") + what + " " + std::to_string(value) + " of " +
                                kestrum::bounded(info.getDescription()) + " is out of range [0," +
                                std::to_string(largest) + "]");
    };
    // 65535 still fits and 65536 is refused. A bus of -1 given to the constructor is stored as
    // 4294967295 and refused here too.
    if (info.usb_bus_number > largest) refuse("bus number", info.usb_bus_number);
    if (info.usb_device_address > largest) refuse("device address", info.usb_device_address);
    return UsbPlace{static_cast<std::uint16_t>(info.usb_bus_number), static_cast<std::uint16_t>(info.usb_device_address)};
}

} // namespace device
