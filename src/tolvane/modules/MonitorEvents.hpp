#pragma once
// Events of the cluster and ATIS monitor modules, decoded from their monitor words.
#include <cstdint>
#include <string_view>
#include <tuple>

#include "kestrum/meta/Meta.hpp"

namespace tolvane::modules::events {

struct ClusterEvent {
    std::uint8_t clusterId = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint32_t timestamp = 0;

    bool operator==(const ClusterEvent& other) const = default;
};

struct AtisEvent {
    std::uint8_t polarity = 0; // word bit 0
    std::uint16_t x = 0;       // word bits 1-10
    std::uint16_t y = 0;       // word bits 11-19 in bits 1-9; bit 0 is always 0

    bool operator==(const AtisEvent& other) const = default;
};

// clusterId from bits 27-31, x from bits 0-9, y from bits 10-19, timestamp from bits
// 32-63; bits 20-26 carry nothing.
constexpr ClusterEvent decodeClusterEvent(std::uint64_t word)
{
    return {static_cast<std::uint8_t>((word >> 27) & 0x1F), static_cast<std::uint16_t>(word & 0x3FF),
            static_cast<std::uint16_t>((word >> 10) & 0x3FF), static_cast<std::uint32_t>(word >> 32)};
}

constexpr AtisEvent decodeAtisEvent(std::uint32_t word)
{
    return {static_cast<std::uint8_t>(word & 1), static_cast<std::uint16_t>((word >> 1) & 0x3FF),
            static_cast<std::uint16_t>((word >> 10) & 0x3FE)};
}

} // namespace tolvane::modules::events

KESTRUM_MEMBERS(tolvane::modules::events::ClusterEvent, "tolvane::modules::events::ClusterEvent",
                (KESTRUM_MEMBER(clusterId), KESTRUM_MEMBER(x), KESTRUM_MEMBER(y), KESTRUM_MEMBER(timestamp)),
                (kestrum::Constructor<>{}));
KESTRUM_FUNCTIONS(tolvane::modules::events::ClusterEvent, KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"));

// Named so that the events an ATIS module reads reach Python as objects.
KESTRUM_MEMBERS(tolvane::modules::events::AtisEvent, "tolvane::modules::events::AtisEvent",
                (KESTRUM_MEMBER(polarity), KESTRUM_MEMBER(x), KESTRUM_MEMBER(y)), (kestrum::Constructor<>{}));
