#pragma once
// The ocel128 sensor as a family of the generic chip layer: its event variants, its
// configuration, its validation and translation.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "ocel128/Configuration.hpp"
#include "ocel128/Event.hpp"

namespace ocel128 {

struct Family {
    using InputEvent = event::InputEvent;
    using OutputEvent = event::OutputEvent;
    using Configuration = configuration::Ocel128Configuration;
    // What the graph's converter draws.
    using DvsOutputEvent = event::DvsEvent;

    static constexpr const char* loggerName = "ocel128::Ocel128Model";

    // The test board's module speaks three packet kinds each way (TolvaneModule.hpp).
    struct Protocol;
    // The module's route packet.
    static constexpr std::array<std::uint16_t, 1> routeValues{64};

    static bool validate(const Configuration& configuration, std::ostream& report);
    static std::vector<InputEvent> translate(const Configuration& configuration);
};

} // namespace ocel128
