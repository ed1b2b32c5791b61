#pragma once
// The visualiser's event record. Batches travel as raw arrays of these, so the
// layout (four u64 then two u32, 40 bytes, no padding) is part of the stream format.
#include <cstdint>
#include <type_traits>

namespace vantor {

struct Event {
    std::uint64_t source = 0;
    std::uint64_t y = 0;
    std::uint64_t x = 0;
    std::uint64_t layer = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t feature = 0;

    Event() = default;
    Event(std::uint64_t source, std::uint64_t y, std::uint64_t x, std::uint64_t layer, std::uint32_t timestamp,
          std::uint32_t feature)
        : source(source), y(y), x(x), layer(layer), timestamp(timestamp), feature(feature)
    {
    }

    friend bool operator==(const Event&, const Event&) = default;
};

static_assert(sizeof(Event) == 40, "vantor::Event must stay 40 bytes: it is copied raw onto the stream");
static_assert(std::is_trivially_copyable_v<Event>);
static_assert(std::is_standard_layout_v<Event>);

} // namespace vantor
