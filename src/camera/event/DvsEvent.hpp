#pragma once
// One polarity event of an iniVation camera.
#include <cstdint>

#include "kestrum/meta/Meta.hpp"

namespace camera::event {

struct DvsEvent {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    bool polarity = false;
    // The camera's 32-bit event time, sign-extended.
    std::int64_t timestamp = 0;

    friend bool operator==(const DvsEvent&, const DvsEvent&) = default;
};

} // namespace camera::event

KESTRUM_MEMBERS(camera::event::DvsEvent, "camera::event::DvsEvent",
                (KESTRUM_MEMBER(x), KESTRUM_MEMBER(y), KESTRUM_MEMBER(polarity), KESTRUM_MEMBER(timestamp)),
                (kestrum::Constructor<>{}));
