#pragma once
// The chip's 64 SADC channels: half * 32 + bit, half 0 carrying generator PG1 and
// cores 2 and 3, half 1 generator PG0 and cores 0 and 1. Lookups that find nothing
// answer NoSadcChannel (or a null text), never an exception.
#include <cstdint>
#include <map>
#include <string>

#include "corvex2/Corvex2Enums.hpp"

namespace corvex2 {

inline constexpr std::uint32_t NoSadcChannel = 0xFFFFFFFF;

using SadcEnableBits = std::uint32_t;

// The description of a channel; nullptr from channel 64 on.
const char* getSadcDescription(std::uint32_t channel);

// The channel of a per-core signal ("SOIF_MEM") of core 0 to 3. Cores 0 and 1 answer in
// channels 0 to 31 and cores 2 and 3 in 32 to 63: the halves opposite to those the
// descriptions name these cores in.
std::uint32_t sadcLookupAerAddress(std::string name, std::uint32_t core);

// The channel of an NCCF signal of a group on generator PG0 or PG1.
std::uint32_t sadcLookupAerAddressNccf(std::string name, std::uint32_t group, ParamGen generator);

// The per-core signal names and their base bits; empty until the first lookup with a
// valid core fills it.
const std::map<std::string, SadcEnableBits>& nonNccfNameToEnBitsMap();

} // namespace corvex2
