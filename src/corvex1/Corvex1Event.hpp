#pragma once
// Events of a corvex1 board: spikes and timestamp-wrap notices.
#include <cstdint>
#include <string>
#include <variant>

#include "kestrum/meta/Meta.hpp"

namespace corvex1 {

struct Spike {
    std::uint8_t chipId = 0;
    std::uint8_t coreId = 0;
    std::uint16_t neuronId = 0; // 0 to 255 within a core
    std::uint32_t timestamp = 0;
};

// The board's timestamp counter wrapped.
struct TimestampWrapEvent {
    std::uint32_t timestamp = 0;
};

using Corvex1Event = std::variant<Spike, TimestampWrapEvent>;

} // namespace corvex1

// The reflected order differs from the declaration order; JSON keys and the
// binary form follow the reflected one.
KESTRUM_MEMBERS(corvex1::Spike, "corvex1::Spike",
                (KESTRUM_MEMBER(timestamp), KESTRUM_MEMBER(neuronId), KESTRUM_MEMBER(coreId), KESTRUM_MEMBER(chipId)),
                (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(corvex1::TimestampWrapEvent, "corvex1::TimestampWrapEvent", (KESTRUM_MEMBER(timestamp)),
                (kestrum::Constructor<>{}));

KESTRUM_VARIANT("corvex1::Corvex1Event", corvex1::Corvex1Event);
