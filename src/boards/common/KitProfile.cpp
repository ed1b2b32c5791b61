#include "boards/common/KitProfile.hpp"

#include <memory>
#include <utility>

#include "fxtree/FxTreeDevice.hpp"
#include "usb/LibUSBDevice.hpp"

namespace boards::common {

std::vector<device::DeviceInfo> findKits(const KitProfile& profile)
{
    std::vector<device::DeviceInfo> found;
    for (auto& info : usb::getDevicesWithVidPid(usb::VendorId(profile.vendor), usb::ProductId(profile.product))) {
        const auto place = device::usbPlaceOf(info);
        // One that another program holds is not opened at all.
        if (!usb::IsLibUsbDeviceReadyToClaim(place.bus, place.address)) continue;
        std::uint8_t chipSetId = 0;
        {
            fxtree::FxTreeDevice fx3(std::make_unique<usb::LibUSBDevice>(place.bus, place.address));
            chipSetId = fx3.getDaughterBoardChipSetId();
        } // closed before the next board is opened
        if (chipSetId != profile.chipSetId) continue;
        info.device_type_name = profile.name;
        info.daughter_board_num = profile.daughterBoards;
        found.push_back(std::move(info));
    }
    return found;
}

} // namespace boards::common
