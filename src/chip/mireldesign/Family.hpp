#pragma once
// A family built on this design as a family of the generic chip layer (chip/Device.hpp,
// chip/LinkModule.hpp, chip/Model.hpp, chip/Nodes.hpp): its event variants and
// configuration, the chip module's word protocol, its checks and its translation.
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "chip/mireldesign/LinkProtocol.hpp"
#include "chip/mireldesign/Translation.hpp"
#include "chip/mireldesign/Validation.hpp"

namespace chip::mireldesign {

template <class Tag>
struct Family {
    using InputEvent = event::InputEvent<Tag>;
    using OutputEvent = event::OutputEvent<Tag>;
    using Configuration = configuration::Configuration<Tag>;
    // What the graph's converters take and give.
    using SpikeEvent = event::Spike<Tag>;
    using DvsOutputEvent = event::DvsEvent<Tag>;

    static constexpr const char* loggerName = Tag::loggerName;
    // The sensor's pixels are 0 to 127 on either axis.
    static constexpr unsigned sensorSize = 128;

    using Protocol = LinkProtocol<Tag>;
    static constexpr auto routeValues = chipRouteValues;

    static bool validate(const Configuration& configuration, std::ostream& report)
    {
        return Validation<Tag>::validate(configuration, report);
    }
    static std::vector<InputEvent> translate(const Configuration& configuration)
    {
        return Translation<Tag>::configurationToEvents(configuration);
    }
};

} // namespace chip::mireldesign
