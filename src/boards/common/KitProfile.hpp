#pragma once
// The USB kits as rows of data: each kit is the board it enumerates as (vendor,
// product), the chip-set id its daughter board answers where the ids alone do not tell
// the kit, and how many daughter boards it has. One discoverer serves every row.
#include <cstdint>
#include <optional>
#include <vector>

#include "device/DeviceInfo.hpp"
#include "deviceserver/DeviceFactory.hpp"

namespace boards::common {

struct KitProfile {
    const char* name; // the device type name the kit is listed and opened under
    std::uint16_t vendor;
    std::uint16_t product;
    // FX3 mother boards carry many daughter boards and are told apart by this; a kit
    // without one is every board of its ids.
    std::optional<std::uint8_t> chipSetId;
    std::uint8_t daughterBoards;
};

// The boards of the profile's vendor and product as the USB layer lists them, in its
// order; nothing is opened.
std::vector<device::DeviceInfo> listBoards(const KitProfile& profile);
// The kits of the profile in the USB listing's order, named and counted as the profile
// says. With a chip-set id, the boards that can be claimed and whose daughter board
// answers it: a board another program holds is skipped without being opened, and a
// board that fails the chip-set id request fails the whole listing. Without one, every
// board of the ids, none of them opened.
std::vector<device::DeviceInfo> findKits(const KitProfile& profile);
// The kit at the place of `wanted` alone: no other board is opened for it.
std::optional<device::DeviceInfo> findKitAt(const KitProfile& profile, const device::DeviceInfo& wanted);

// The discoverer of one profile row, for the device controller's registry.
template <const KitProfile& Profile>
class KitDiscoverer : public device::DeviceDiscovererInterface {
public:
    std::vector<device::DeviceInfo> getDevices() const override { return findKits(Profile); }
    std::optional<device::DeviceInfo> findDevice(const device::DeviceInfo& wanted) const override
    {
        return findKitAt(Profile, wanted);
    }
};

} // namespace boards::common
