#pragma once
// The mirel2 chip among the CNN chips: the tag of the records it shares with its
// siblings (chip/cnn), which names where they are registered and how their members are
// reflected, and gives the defaults that are mirel2's own.
#include "chip/cnn/FamilyTag.hpp"

namespace mirel2 {

struct Tag : chip::cnn::configuration::NamesAsDeclared {
    static constexpr const char* eventScope = "mirel2::event";
    static constexpr const char* configurationScope = "mirel2::configuration";
    static constexpr chip::cnn::configuration::DvsCoreTrims dvsCoreDefaults{
        .sensor_config_timing = 0,
        .current_control_p3 = 0,
        .current_control_p4 = 10,
        .current_control_p5 = 14,
        .current_control_p6 = 12,
        .current_control_p7 = 15,
        .current_out1 = 28,
        .current_out2 = 28,
        .current_out3 = 28,
        .current_out4 = 32,
    };
};

} // namespace mirel2
