#pragma once
// The configuration of an ocel128 sensor: its event path (the DVS layer), its noise
// filter, the factory trims of the sensor core and of the filter, and debug switches.
// Plain value records; their valid ranges are checked by the validation, and they become
// the twenty register writes of the translation.
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "kestrum/meta/Meta.hpp"
#include "util/Vec2.hpp"

namespace ocel128 {

// ---- limits --------------------------------------------------------------------------
inline constexpr std::array<std::uint8_t, 11> VALID_DESTINATIONS{0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13};
inline constexpr std::array<std::uint8_t, 3> DVS_POOLING_VALUES{1, 2, 4};
inline constexpr std::uint8_t DVS_MIN_ORDINATE = 0;
inline constexpr std::uint8_t DVS_MAX_ORDINATE = 127;
inline constexpr std::uint8_t DVS_CURRENT_CONTROL_MIN = 0;
inline constexpr std::uint8_t DVS_CURRENT_CONTROL_MAX = 15;
inline constexpr std::uint8_t DVS_SENSOR_IOUT_MIN = 0;
inline constexpr std::uint8_t DVS_SENSOR_IOUT_MAX = 63;
inline constexpr std::uint8_t MIN_IIREQBINTERNALDELAY = 0;
inline constexpr std::uint8_t MAX_IIREQBINTERNALDELAY = 3;
inline constexpr std::uint8_t MIN_OUTREQBDELAY = 0;
inline constexpr std::uint8_t MAX_OUTREQBDELAY = 3;
inline constexpr std::uint8_t DVS_FILTER_PULSE_TIMING_MIN = 0;
inline constexpr std::uint8_t DVS_FILTER_PULSE_TIMING_MAX = 63;
inline constexpr std::uint8_t DVS_FILTER_READ_DATA_READY_TIMING_MIN = 0;
inline constexpr std::uint8_t DVS_FILTER_READ_DATA_READY_TIMING_MAX = 3;
inline constexpr std::uint8_t DVS_FILTER_CLK_SETUP_TIMING_MIN = 0;
inline constexpr std::uint8_t DVS_FILTER_CLK_SETUP_TIMING_MAX = 63;
inline constexpr std::uint8_t DVS_FILTER_FILTER_SIZE_MIN = 0;
inline constexpr std::uint8_t DVS_FILTER_FILTER_SIZE_MAX = 7;

} // namespace ocel128

namespace ocel128::configuration {

// The sensor's event path: which layer its events are addressed to, the window of the
// sensor (origin to cut, both included), pooling, polarity channels and mirroring.
struct DvsLayerConfig {
    std::uint8_t destination = 13;
    bool onlyAsyncIn = false;
    bool dropInEvent = false;
    util::Vec2<std::uint8_t> pooling{1, 1};
    bool merge = false; // ON and OFF events as one polarity
    bool onChannel = true;
    bool offChannel = true;
    util::Vec2<std::uint8_t> origin{0, 0};
    util::Vec2<std::uint8_t> cut{127, 127};
    util::Vec2<bool> mirror{false, false};
    bool mirrorDiagonal = false;
    bool passSensorEvents = true;

    bool operator==(const DvsLayerConfig&) const = default;
};

// The per-pixel noise filter. The threshold's name is spelled so on every side (JSON,
// Python, proxies).
struct DvsFilterConfig {
    bool filterBypass = true;
    std::uint16_t threashold = 5;
    util::Vec2<std::uint8_t> filterSize{1, 1};

    bool operator==(const DvsFilterConfig&) const = default;
};

struct DvsCoreFactoryConfig {
    std::uint8_t sensorConfigTiming = 64;
    std::uint8_t currentControlP3 = 3;
    std::uint8_t currentControlP4 = 3;
    std::uint8_t currentControlP5 = 3;
    std::uint8_t currentControlP6 = 3;
    std::uint8_t currentControlP7 = 3;
    std::uint8_t currentOut1 = 2;
    std::uint8_t currentOut2 = 2;
    std::uint8_t currentOut3 = 2;
    std::uint8_t currentOut4 = 2;
    std::uint8_t iiReqBInternalDelay = 2;
    bool outBufSlewRate = false;
    bool inputBufferPullUpDownEnable = true;
    std::uint8_t outReqBDelay = 2;

    bool operator==(const DvsCoreFactoryConfig&) const = default;
};

struct DvsFilterFactoryConfig {
    std::uint8_t clkPulseTiming = 16;
    std::uint8_t readDataReadyTiming = 1;
    std::uint8_t clkSetupTiming = 16;
    bool filterClkEnable = false;

    bool operator==(const DvsFilterFactoryConfig&) const = default;
};

struct FactoryConfig {
    DvsCoreFactoryConfig dvs;
    DvsFilterFactoryConfig filter;

    bool operator==(const FactoryConfig&) const = default;
};

// The debug records compare only so that whole configurations can; Python keeps
// identity comparison for them, as for every configuration record.
struct DvsDebugConfig {
    bool testEnable = false;
    bool testSelect = false;
    bool testPulse = false;
    bool sensorEnableStartup1 = true;
    bool sensorEnableStartup2 = false;

    bool operator==(const DvsDebugConfig&) const = default;
};

struct FilterDebugConfig {
    bool monitorEnable = false;

    bool operator==(const FilterDebugConfig&) const = default;
};

struct DebugConfig {
    DvsDebugConfig dvs;
    FilterDebugConfig filter;

    bool operator==(const DebugConfig&) const = default;
};

// The whole sensor. Stored with the filter right after the layer; reflected (JSON, binary,
// Python, proxy member indices) with the filter last.
struct Ocel128Configuration {
    DvsLayerConfig dvsLayer;
    DvsFilterConfig dvsFilter;
    FactoryConfig factoryConfig;
    DebugConfig debugConfig;

    // All four parts.
    bool operator==(const Ocel128Configuration&) const = default;
};

// ---- validation ------------------------------------------------------------------------
// Each appends one line per failed check to the report and answers whether all passed;
// every check runs. The debug records are never checked.
bool validate(const DvsLayerConfig& config, std::ostream& report);
bool validate(const DvsFilterConfig& config, std::ostream& report);
bool validate(const DvsCoreFactoryConfig& config, std::ostream& report);
bool validate(const DvsFilterFactoryConfig& config, std::ostream& report);
bool validate(const FactoryConfig& config, std::ostream& report);
// The layer, filter and factory parts, each failing part followed by its summary line.
bool validate(const Ocel128Configuration& config, std::ostream& report);

} // namespace ocel128::configuration

namespace ocel128 {
// The verdict and the whole report.
std::pair<bool, std::string> validateConfiguration(configuration::Ocel128Configuration configuration);
} // namespace ocel128

// ---- reflection tables ------------------------------------------------------------------

KESTRUM_MEMBERS(ocel128::configuration::DvsLayerConfig, "ocel128::configuration::DvsLayerConfig",
                (KESTRUM_MEMBER(destination), KESTRUM_MEMBER(onlyAsyncIn), KESTRUM_MEMBER(dropInEvent),
                 KESTRUM_MEMBER(pooling), KESTRUM_MEMBER(merge), KESTRUM_MEMBER(onChannel),
                 KESTRUM_MEMBER(offChannel), KESTRUM_MEMBER(origin), KESTRUM_MEMBER(cut), KESTRUM_MEMBER(mirror),
                 KESTRUM_MEMBER(mirrorDiagonal), KESTRUM_MEMBER(passSensorEvents)),
                (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(ocel128::configuration::DvsFilterConfig, "ocel128::configuration::DvsFilterConfig",
                (KESTRUM_MEMBER(filterBypass), KESTRUM_MEMBER(threashold), KESTRUM_MEMBER(filterSize)),
                (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(ocel128::configuration::DvsCoreFactoryConfig, "ocel128::configuration::DvsCoreFactoryConfig",
                (KESTRUM_MEMBER(sensorConfigTiming), KESTRUM_MEMBER(currentControlP3),
                 KESTRUM_MEMBER(currentControlP4), KESTRUM_MEMBER(currentControlP5),
                 KESTRUM_MEMBER(currentControlP6), KESTRUM_MEMBER(currentControlP7), KESTRUM_MEMBER(currentOut1),
                 KESTRUM_MEMBER(currentOut2), KESTRUM_MEMBER(currentOut3), KESTRUM_MEMBER(currentOut4),
                 KESTRUM_MEMBER(iiReqBInternalDelay), KESTRUM_MEMBER(outBufSlewRate),
                 KESTRUM_MEMBER(inputBufferPullUpDownEnable), KESTRUM_MEMBER(outReqBDelay)),
                (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(ocel128::configuration::DvsFilterFactoryConfig, "ocel128::configuration::DvsFilterFactoryConfig",
                (KESTRUM_MEMBER(clkPulseTiming), KESTRUM_MEMBER(readDataReadyTiming), KESTRUM_MEMBER(clkSetupTiming),
                 KESTRUM_MEMBER(filterClkEnable)),
                (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(ocel128::configuration::FactoryConfig, "ocel128::configuration::FactoryConfig",
                (KESTRUM_MEMBER(dvs), KESTRUM_MEMBER(filter)), (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(ocel128::configuration::DvsDebugConfig, "ocel128::configuration::DvsDebugConfig",
                (KESTRUM_MEMBER(testEnable), KESTRUM_MEMBER(testSelect), KESTRUM_MEMBER(testPulse),
                 KESTRUM_MEMBER(sensorEnableStartup1), KESTRUM_MEMBER(sensorEnableStartup2)),
                (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(ocel128::configuration::FilterDebugConfig, "ocel128::configuration::FilterDebugConfig",
                (KESTRUM_MEMBER(monitorEnable)), (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(ocel128::configuration::DebugConfig, "ocel128::configuration::DebugConfig",
                (KESTRUM_MEMBER(dvs), KESTRUM_MEMBER(filter)), (kestrum::Constructor<>{}));
// The filter is reflected last, after the factory and debug settings.
KESTRUM_MEMBERS(ocel128::configuration::Ocel128Configuration, "ocel128::configuration::Ocel128Configuration",
                (KESTRUM_MEMBER(dvsLayer), KESTRUM_MEMBER(factoryConfig), KESTRUM_MEMBER(debugConfig),
                 KESTRUM_MEMBER(dvsFilter)),
                (kestrum::Constructor<>{}));
