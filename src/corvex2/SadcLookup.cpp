/*
 * Translates between SADC channel numbers and signal names. The description table is indexed
 * directly by channel, while the two lookups compute a channel from a base bit within a half of
 * 32, plus 32 for the other half. Per-core signals get their base bit from a map filled on first
 * use; the few NCCF signals are matched in code.
 */
#include "corvex2/SadcLookup.hpp"

#include <array>
#include <mutex>

namespace corvex2 {

namespace {
// The position is the channel number, so the order of entries must not change. Entry 38 is half 1,
// bit 6: 32 + 6.
constexpr std::array<const char*, 64> SadcDescriptions{
    "NCCF_EXTIN_VI group 0 PG1", "Core2 SOIF_MEM",       "Core3 SOIF_MEM",      "Core2 SOIF_REFRACTORY",
    "Core3 SOIF_REFRACTORY",     "NCCF_CAL_REFBIAS_V group1 PG1", "Core2 SOAD_DPI", "Core3 SOAD_DPI",
    "Core2 SOCA_DPI",            "Core3 SOCA_DPI",       "Core2 DEAM_EDPI",     "Core3 DEAM_EDPI",
    "Core2 DEAM_IDPI",           "Core3 DEAM_IDPI",      "Core2 DENM_EDPI",     "Core3 DENM_EDPI",
    "Core2 DENM_IDPI",           "Core3 DENM_IDPI",      "Core2 DEGA_IDPI",     "Core3 DEGA_IDPI",
    "Core2 DESC_IDPI",           "Core3 DESC_IDPI",      "NCCF_CAL_REFBIAS_V group2 PG1", "Core2 SY_W42",
    "Core3 SY_W42",              "Core2 SY_W21",         "Core3 SY_W21",        "Core2 SOHO_SOGAIN",
    "Core3 SOHO_SOGAIN",         "Core2 SOHO_DEGAIN",    "Core3 SOHO_DEGAIN",   "NCCF_EXTIN_VI group2 PG1",
    "NCCF_EXTIN_VI group0 PG0",  "Core0 SOIF_MEM",       "Core1 SOIF_MEM",      "Core0 SOIF_REFRACTORY",
    "Core1 SOIF_REFRACTORY",     "NCCF_CAL_REFBIAS_V group1 PG0", "Core0 SOAD_DPI", "Core1 SOAD_DPI",
    "Core0 SOCA_DPI",            "Core1 SOCA_DPI",       "Core0 DEAM_EDPI",     "Core1 DEAM_EDPI",
    "Core0 DEAM_IDPI",           "Core1 DEAM_IDPI",      "Core0 DENM_EDPI",     "Core1 DENM_EDPI",
    "Core0 DENM_IDPI",           "Core1 DENM_IDPI",      "Core0 DEGA_IDPI",     "Core1 DEGA_IDPI",
    "Core0 DESC_IDPI",           "Core1 DESC_IDPI",      "NCCF_CAL_REFBIAS_V group2 PG0", "Core0 SY_W42",
    "Core1 SY_W42",              "Core0 SY_W21",         "Core1 SY_W21",        "Core0 SOHO_SOGAIN",
    "Core1 SOHO_SOGAIN",         "Core0 SOHO_DEGAIN",    "Core1 SOHO_DEGAIN",   "NCCF_EXTIN_VI group2 PG0"};

// Read without a lock once filled; the fill happens once, under the flag, complete
// before any reader sees it.
std::map<std::string, SadcEnableBits> nameMap;
// Concurrent first lookups wait here until one of them has finished the fill; later ones pass
// straight through.
std::once_flag nameMapFilled;

// Each signal owns two adjacent bits, and the map holds the lower one. Bits 0, 5, 22 and 31 are
// left out because the NCCF signals use them.
void fillNameMap()
{
    nameMap = {{"SOIF_MEM", 1},   {"SOIF_REFRACTORY", 3}, {"SOAD_DPI", 6},     {"SOCA_DPI", 8},
               {"DEAM_EDPI", 10}, {"DEAM_IDPI", 12},      {"DENM_EDPI", 14},   {"DENM_IDPI", 16},
               {"DEGA_IDPI", 18}, {"DESC_IDPI", 20},      {"SY_W42", 23},      {"SY_W21", 25},
               {"SOHO_SOGAIN", 27}, {"SOHO_DEGAIN", 29}};
}
} // namespace

const char* getSadcDescription(std::uint32_t channel)
{
    return channel < SadcDescriptions.size() ? SadcDescriptions[channel] : nullptr;
}

const std::map<std::string, SadcEnableBits>& nonNccfNameToEnBitsMap() { return nameMap; }

std::uint32_t sadcLookupAerAddress(std::string name, std::uint32_t core)
{
    // Tested before the fill, so a call with a bad core leaves the map untouched.
    if (core > 3) return NoSadcChannel;
    std::call_once(nameMapFilled, fillNameMap);
    const auto found = nameMap.find(name);
    if (found == nameMap.end()) return NoSadcChannel;
    return found->second + (core % 2) + (core >= 2 ? 32 : 0);
}

std::uint32_t sadcLookupAerAddressNccf(std::string name, std::uint32_t group, ParamGen generator)
{
    std::uint32_t bit = NoSadcChannel;
    if (name == "NCCF_EXTIN_VI") {
        if (group == 0) bit = 0;
        else if (group == 2) bit = 31;
    } else if (name == "NCCF_CAL_REFBIAS_V") {
        if (group == 1) bit = 5;
        else if (group == 2) bit = 22;
    }
    // Must come before the switch: adding 32 to NoSadcChannel would wrap round to 31, which is a
    // real channel.
    if (bit == NoSadcChannel) return NoSadcChannel;
    switch (generator) {
    case ParamGen::PG1: return bit;
    // For example, NCCF_CAL_REFBIAS_V of group 2 on PG0 gives 22 + 32 = 54.
    case ParamGen::PG0: return bit + 32;
    default: return NoSadcChannel;
    }
}

} // namespace corvex2
