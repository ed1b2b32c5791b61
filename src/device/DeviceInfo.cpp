#include "device/DeviceInfo.hpp"

#include <limits>
#include <stdexcept>
#include <tuple>

namespace device {

std::string DeviceInfo::getDescription() const
{
    return "Bus " + std::to_string(usb_bus_number) + " Device " + std::to_string(usb_device_address) + " " +
           device_type_name;
}

bool operator==(const DeviceInfo& a, const DeviceInfo& b)
{
    return std::tie(a.serial_number, a.usb_bus_number, a.usb_device_address, a.logic_version, a.device_type_name,
                    a.daughter_board_num) == std::tie(b.serial_number, b.usb_bus_number, b.usb_device_address,
                                                      b.logic_version, b.device_type_name, b.daughter_board_num);
}

bool operator<(const DeviceInfo& a, const DeviceInfo& b)
{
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
                                info.getDescription() + " is out of range [0," + std::to_string(largest) + "]");
    };
    if (info.usb_bus_number > largest) refuse("bus number", info.usb_bus_number);
    if (info.usb_device_address > largest) refuse("device address", info.usb_device_address);
    return UsbPlace{static_cast<std::uint16_t>(info.usb_bus_number), static_cast<std::uint16_t>(info.usb_device_address)};
}

} // namespace device
