#include "mirel2b/ConfigToEventTranslator.hpp"

#include "chip/cnn/ConfigToEvents.hpp"
#include "chip/cnn/RequestMatching.hpp"

namespace mirel2b::event {

namespace {
constexpr std::uint8_t dvsFilterLayer = 10;
constexpr std::size_t dvsRegisterEvents = 16 + 6;

namespace registers = chip::cnn::registers;
using util::bits::Field;
using configuration::DvsCoreFactoryConfig;
using configuration::DvsDebugConfig;
using configuration::DvsFilterConfig;
using configuration::DvsFilterDebugConfig;
using configuration::DvsFilterFactoryConfig;
using configuration::DvsLayerConfig;

// ---- DVS block (layer 15): the fields mirel2b's debug record adds ----------------------------
using DvsSources = registers::DvsSources<DvsLayerConfig, DvsCoreFactoryConfig, DvsDebugConfig>;

constexpr registers::FieldRow<DvsSources> dvsRows[] = {
    {10, Field{0, 4}, "debug.dig_sensor_test", [](const DvsSources& s) -> std::uint64_t { return s.debug.dig_sensor_test; }},
    {14, Field{6, 1}, "debug.sensor_sel_pulse",
     [](const DvsSources& s) -> std::uint64_t { return s.debug.sensor_sel_pulse; }},
    {14, Field{7, 1}, "debug.sensor_pulse", [](const DvsSources& s) -> std::uint64_t { return s.debug.sensor_pulse; }},
};

// ---- DVS-filter block (layer 10) -------------------------------------------------------------
struct FilterSources {
    const DvsFilterConfig& filter;
    const DvsFilterFactoryConfig& factory;
    const DvsFilterDebugConfig& debug;
};

// The threshold low byte first; bit 3 of register 4 stays 0 between the two sizes.
constexpr registers::FieldRow<FilterSources> filterRows[] = {
    {0, Field{0, 6}, "factory.clk_pulse_timing",
     [](const FilterSources& s) -> std::uint64_t { return s.factory.clk_pulse_timing; }},
    {0, Field{6, 2}, "factory.read_data_ready_timing",
     [](const FilterSources& s) -> std::uint64_t { return s.factory.read_data_ready_timing; }},
    {1, Field{0, 6}, "factory.clk_setup_timing",
     [](const FilterSources& s) -> std::uint64_t { return s.factory.clk_setup_timing; }},
    {1, Field{6, 1}, "filter.filter_bypass", [](const FilterSources& s) -> std::uint64_t { return s.filter.filter_bypass; }},
    {1, Field{7, 1}, "factory.filter_clk_enable",
     [](const FilterSources& s) -> std::uint64_t { return s.factory.filter_clk_enable; }},
    {2, Field{0, 8}, "filter.threashold (low byte)",
     [](const FilterSources& s) -> std::uint64_t { return s.filter.threashold; }},
    {3, Field{0, 8}, "filter.threashold (high byte)",
     [](const FilterSources& s) -> std::uint64_t { return s.filter.threashold >> 8; }},
    {4, Field{0, 3}, "filter.filter_size.x", [](const FilterSources& s) -> std::uint64_t { return s.filter.filter_size.x; }},
    {4, Field{4, 3}, "filter.filter_size.y", [](const FilterSources& s) -> std::uint64_t { return s.filter.filter_size.y; }},
    {4, Field{7, 1}, "debug.monitor_enable", [](const FilterSources& s) -> std::uint64_t { return s.debug.monitor_enable; }},
    {5, Field{0, 4}, "debug.monitor_tag", [](const FilterSources& s) -> std::uint64_t { return s.debug.monitor_tag; }},
};
} // namespace

void dvsLayerConfigToEvent(const DvsLayerConfig& layer, const DvsCoreFactoryConfig& factory,
                           const DvsDebugConfig& debug, InputEventList& events)
{
    chip::cnn::dvsLayerConfigToEvent(layer, factory, debug, events, dvsRows);
}

void dvsFilterConfigToEvent(const DvsFilterConfig& filter, const DvsFilterFactoryConfig& factory,
                            const DvsFilterDebugConfig& debug, InputEventList& events)
{
    chip::cnn::assembleWriteRegisterValue(registers::encode(FilterSources{filter, factory, debug}, {filterRows}),
                                          dvsFilterLayer, 0, events);
}

InputEventList mirelConfigurationToEvent(const configuration::MirelConfiguration& configuration)
{
    InputEventList events = chip::cnn::layersToEvents<InputEvent>(configuration, dvsRegisterEvents);
    dvsLayerConfigToEvent(configuration.dvs_layer, configuration.factory_config.dvs, configuration.debug_config.dvs,
                          events);
    // The DVS-filter parts held outside the factory and debug tables.
    dvsFilterConfigToEvent(configuration.dvs_filter, configuration.factory_config.dvs_filter,
                           configuration.debug_config.dvs_filter, events);
    return events;
}

bool assembleRequestToMatchEventsImpl(PendingRequests& pending, bool collecting, const InputEventList& events)
{
    return chip::cnn::collectRequests(pending, collecting, events);
}

std::pair<bool, PendingRequests> assembleRequestToMatchEvents(bool collecting, const InputEventList& events)
{
    PendingRequests pending;
    const bool after = assembleRequestToMatchEventsImpl(pending, collecting, events);
    return {after, std::move(pending)};
}

} // namespace mirel2b::event
