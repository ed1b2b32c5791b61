#pragma once
// The arbel chip as a family of the generic chip layer: its event variants and its
// configuration. Its host writes are SPI commands, not the mirel word protocol.
#include <array>
#include <cstdint>

#include "arbel/Configuration.hpp"
#include "arbel/Event.hpp"

namespace arbel {

namespace detail {
class LinkState;
}

struct Family {
    using InputEvent = event::InputEvent;
    using OutputEvent = event::OutputEvent;
    using Configuration = configuration::ArbelConfiguration;

    static constexpr const char* loggerName = "arbel::ArbelModel";

    // The board module speaks spike words, SPI link packets, register writes and
    // actions; its replies pair with the commands pending (TolvaneModule.hpp).
    struct Protocol;
    // The module's start-up word.
    static constexpr std::array<std::uint16_t, 1> routeValues{64};
};

} // namespace arbel
