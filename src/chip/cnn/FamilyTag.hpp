#pragma once
// What a CNN chip family's tag gives the records it shares with its siblings
// (EventRecords.hpp, ConfigRecords.hpp):
//
//   struct Tag : configuration::NamesAsDeclared (or NamesInCamelCase) {
//       static constexpr const char* eventScope;          // "<family>::event"
//       static constexpr const char* configurationScope;  // "<family>::configuration"
//       static constexpr configuration::DvsCoreTrims dvsCoreDefaults;
//   };
//
// The records are registered, bound and spelled in the scopes, as the family's own.
#include <cstdint>

namespace chip::cnn::configuration {

// How a family reflects the members and functions of the shared configuration records
// (Python properties, JSON keys, remote names): as the C++ names are written, or in
// camelCase. A row whose two spellings differ names both; the tag's spell picks one.
struct NamesAsDeclared {
    static constexpr const char* spell(const char* asDeclared, const char*) { return asDeclared; }
};
struct NamesInCamelCase {
    static constexpr const char* spell(const char*, const char* camelCase) { return camelCase; }
};

// The trims of the DVS sensor core as plain values: each chip has defaults of its own,
// which the shared factory record starts from.
struct DvsCoreTrims {
    std::uint8_t sensor_config_timing = 0;
    std::uint8_t current_control_p3 = 0;
    std::uint8_t current_control_p4 = 0;
    std::uint8_t current_control_p5 = 0;
    std::uint8_t current_control_p6 = 0;
    std::uint8_t current_control_p7 = 0;
    std::uint8_t current_out1 = 0;
    std::uint8_t current_out2 = 0;
    std::uint8_t current_out3 = 0;
    std::uint8_t current_out4 = 0;
};

} // namespace chip::cnn::configuration
