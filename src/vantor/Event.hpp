#pragma once
// The visualiser's event record. Batches travel as raw arrays of these, so the
// layout (four u64 then two u32, 40 bytes, no padding) is part of the stream format.
#include <cstdint>
#include <type_traits>

#include "kestrum/Meta.hpp"

namespace vantor {

struct Event {
    std::uint64_t source = 0;
    std::uint64_t y = 0;
    std::uint64_t x = 0;
    std::uint64_t layer = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t feature = 0;

    Event() = default;
    Event(std::uint64_t source_, std::uint64_t y_, std::uint64_t x_, std::uint64_t layer_, std::uint32_t timestamp_,
          std::uint32_t feature_)
        : source(source_), y(y_), x(x_), layer(layer_), timestamp(timestamp_), feature(feature_)
    {
    }

    friend bool operator==(const Event&, const Event&) = default;
};

static_assert(sizeof(Event) == 40, "vantor::Event must stay 40 bytes: it is copied raw onto the stream");
static_assert(std::is_trivially_copyable_v<Event>);
static_assert(std::is_standard_layout_v<Event>);

} // namespace vantor

// A Python class of its own, so that a program that receives a stream holds its events.
KESTRUM_MEMBERS(vantor::Event, "vantor::Event",
                (KESTRUM_MEMBER(source), KESTRUM_MEMBER(y), KESTRUM_MEMBER(x), KESTRUM_MEMBER(layer),
                 KESTRUM_MEMBER(timestamp), KESTRUM_MEMBER(feature)),
                (kestrum::Constructor<>{}, kestrum::Constructor<std::uint64_t, std::uint64_t, std::uint64_t,
                                                                 std::uint64_t, std::uint32_t, std::uint32_t>{}));
