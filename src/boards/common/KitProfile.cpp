#include "boards/common/KitProfile.hpp"

#include <memory>
#include <utility>

#include "fxtree/FxTreeDevice.hpp"
#include "usb/LibUSBDevice.hpp"

namespace boards::common {

namespace {
// The listed board as a kit of the profile, or nothing when it is held elsewhere or is
// another board.
std::optional<device::DeviceInfo> asKit(const KitProfile& profile, device::DeviceInfo info)
{
    if (profile.chipSetId) {
        const auto place = device::usbPlaceOf(info);
        // One that another program holds is not opened at all.
        if (!usb::IsLibUsbDeviceReadyToClaim(place.bus, place.address)) return std::nullopt;
        std::uint8_t chipSetId = 0;
        {
            fxtree::FxTreeDevice fx3(std::make_unique<usb::LibUSBDevice>(place.bus, place.address, info.serial_number));
            chipSetId = fx3.getDaughterBoardChipSetId();
        } // closed before the next board is opened
        if (chipSetId != *profile.chipSetId) return std::nullopt;
    }
    info.device_type_name = profile.name;
    info.daughter_board_num = profile.daughterBoards;
    return info;
}
} // namespace

std::vector<device::DeviceInfo> listBoards(const KitProfile& profile)
{
    return usb::getDevicesWithVidPid(usb::VendorId(profile.vendor), usb::ProductId(profile.product));
}

std::vector<device::DeviceInfo> findKits(const KitProfile& profile)
{
    std::vector<device::DeviceInfo> found;
    for (auto& info : listBoards(profile))
        if (auto kit = asKit(profile, std::move(info))) found.push_back(std::move(*kit));
    return found;
}

std::optional<device::DeviceInfo> findKitAt(const KitProfile& profile, const device::DeviceInfo& wanted)
{
    for (auto& info : listBoards(profile))
        if (info.usb_bus_number == wanted.usb_bus_number && info.usb_device_address == wanted.usb_device_address)
            return asKit(profile, std::move(info));
    return std::nullopt;
}

} // namespace boards::common
