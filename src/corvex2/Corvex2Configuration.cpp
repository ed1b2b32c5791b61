/*
 * Grows a board's chip list up to MaxChips and validates its chips by index; the &= runs every
 * chip's check even after one fails.
 */
#include <ostream>

#include "corvex2/Corvex2Chip.hpp"

namespace corvex2 {

void Corvex2Configuration::setNumberOfChips(std::uint32_t count)
{
    const std::size_t target = std::min<std::uint32_t>(count, MaxChips);
    while (chips.size() < target) chips.emplace_back();
}

bool Corvex2Configuration::validate(std::ostream& report) const
{
    bool valid = true;
    for (std::uint32_t i = 0; i < chips.size(); ++i) valid &= chips[i].validate(i, report);
    return valid;
}

} // namespace corvex2
