#pragma once
// The mirel2b chip among the CNN chips: the tag of the records it shares with its
// siblings (chip/cnn), which names where they are registered and how their members are
// reflected (in camelCase), and gives the defaults that are mirel2b's own.
#include "chip/cnn/FamilyTag.hpp"

namespace mirel2b {

struct Tag : chip::cnn::configuration::NamesInCamelCase {
    static constexpr const char* eventScope = "mirel2b::event";
    static constexpr const char* configurationScope = "mirel2b::configuration";
    static constexpr chip::cnn::configuration::DvsCoreTrims dvsCoreDefaults{
        .sensor_config_timing = 0,
        .current_control_p3 = 0,
        .current_control_p4 = 0,
        .current_control_p5 = 9,
        .current_control_p6 = 0,
        .current_control_p7 = 0,
        .current_out1 = 3,
        .current_out2 = 3,
        .current_out3 = 3,
        .current_out4 = 3,
    };
};

} // namespace mirel2b
