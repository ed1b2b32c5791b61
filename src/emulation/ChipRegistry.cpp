/*
 * Keys emulated-board profiles by USB identity in one process-wide map, which static
 * ChipRegistration objects fill through add. A mutex guards each access, and lookups hand out
 * copies, so no caller holds a reference into the map.
 */
#include "emulation/ChipRegistry.hpp"

namespace emulation {

namespace {
constexpr std::uint16_t Fx3Vendor = 0x04B4;
constexpr std::uint16_t Fx3MotherBoard = 0x5BC2;
} // namespace

BoardKey fx3ChipSet(std::uint8_t chipSetId) { return BoardKey{Fx3Vendor, Fx3MotherBoard, chipSetId}; }

BoardKey usbProduct(std::uint16_t vendor, std::uint16_t product) { return BoardKey{vendor, product, std::nullopt}; }

BoardKey boardKeyOf(std::uint16_t vendor, std::uint16_t product, std::uint8_t chipSetId)
{
    // The id counts for this pair alone: (0x04B4, 0x5BC2, 3) keeps the 3, (0x04B4, 0x1234, 3)
    // drops it.
    if (vendor == Fx3Vendor && product == Fx3MotherBoard) return fx3ChipSet(chipSetId);
    return usbProduct(vendor, product);
}

ChipRegistry& ChipRegistry::instance()
{
    // Built on first use, so registrations in other source files can run in whatever order.
    static ChipRegistry registry;
    return registry;
}

void ChipRegistry::add(const BoardKey& key, BoardProfile profile)
{
    std::lock_guard lock(mutex_);
    // Copied first, because emplace may consume the moved profile even when the key is taken.
    const std::string name = profile.name;
    if (!profiles_.emplace(key, std::move(profile)).second) duplicates_.push_back(name);
}

std::optional<BoardProfile> ChipRegistry::find(const BoardKey& key) const
{
    std::lock_guard lock(mutex_);
    const auto found = profiles_.find(key);
    if (found == profiles_.end()) return std::nullopt;
    return found->second;
}

std::vector<std::string> ChipRegistry::duplicates() const
{
    std::lock_guard lock(mutex_);
    return duplicates_;
}

ChipRegistration::ChipRegistration(std::initializer_list<std::pair<BoardKey, BoardProfile>> profiles)
{
    for (const auto& [key, profile] : profiles) ChipRegistry::instance().add(key, profile);
}

} // namespace emulation
