#include "device/DeviceInfo.hpp"

#include <tuple>

namespace device {

std::string DeviceInfo::getDescription() const
{
    return "Bus " + std::to_string(usb_bus_number) + " Device " + std::to_string(usb_device_address) + " " +
           device_type_name;
}

bool operator<(const DeviceInfo& a, const DeviceInfo& b)
{
    const auto key = [](const DeviceInfo& d) {
        return (static_cast<std::uint64_t>(d.usb_bus_number) << 32) | d.usb_device_address;
    };
    return key(a) < key(b);
}

} // namespace device
