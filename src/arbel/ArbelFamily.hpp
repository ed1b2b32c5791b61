#pragma once
// The arbel chip as a family of the generic chip layer: its event variants and its
// configuration. Its host writes are SPI commands, not the mirel word protocol.
#include "arbel/Configuration.hpp"
#include "arbel/Event.hpp"

namespace arbel {

struct Family {
    using InputEvent = event::InputEvent;
    using OutputEvent = event::OutputEvent;
    using Configuration = configuration::ArbelConfiguration;

    static constexpr const char* loggerName = "arbel::ArbelModel";
};

} // namespace arbel
