#pragma once
// The fennic chip as a family of the generic chip layer: its event variants, its
// configuration, and the chip module's word protocol of the mirel design.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "fennic/Configuration.hpp"
#include "fennic/Event.hpp"
#include "fennic/EventCodec.hpp"
#include "chip/mireldesign/LinkProtocol.hpp"

namespace fennic {

struct Family {
    using InputEvent = event::InputEvent;
    using OutputEvent = event::OutputEvent;
    using Configuration = configuration::FennicConfiguration;
    // What the graph's converters take and give.
    using SpikeEvent = event::Spike;
    using DvsOutputEvent = event::DvsEvent;

    static constexpr const char* loggerName = "fennic::FennicModel";
    // The sensor's pixels are 0 to 127 on either axis.
    static constexpr unsigned sensorSize = 128;

    using Protocol = chip::mireldesign::LinkProtocol<Tag>;
    static constexpr auto routeValues = chip::mireldesign::chipRouteValues;

    static bool validate(const Configuration& configuration, std::ostream& report);
    static std::vector<InputEvent> translate(const Configuration& configuration);
};

} // namespace fennic
