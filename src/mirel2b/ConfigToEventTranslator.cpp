#include "mirel2b/ConfigToEventTranslator.hpp"

#include <array>

#include "chip/cnn/ConfigToEvents.hpp"
#include "chip/cnn/RequestMatching.hpp"

namespace mirel2b::event {

namespace {
constexpr std::uint8_t dvsFilterLayer = 10;
constexpr std::uint8_t dvsLayer = 15;
constexpr std::size_t dvsRegisterEvents = 16 + 6;

namespace cnn = chip::cnn;

// One WriteRegisterValue {layer, type, index i, value i} per value, in index order.
template <std::size_t N>
void appendRegisters(const std::array<std::uint16_t, N>& values, std::uint8_t layer, InputEventList& events)
{
    for (std::size_t i = 0; i < N; ++i)
        events.emplace_back(std::in_place_type<WriteRegisterValue>,
                            WriteRegisterValue{layer, 0, static_cast<std::uint8_t>(i), values[i]});
}
} // namespace

void dvsLayerConfigToEvent(const DvsLayerConfig& layer, const DvsCoreFactoryConfig& factory,
                           const DvsDebugConfig& debug, InputEventList& events)
{
    const std::array<std::uint16_t, 16> registers{
        generateDvsRegisterDvsConf0(layer),          generateDvsRegisterSampConf0(layer),
        generateDvsRegisterSampConf1(layer),         generateDvsRegisterSampConf2(layer),
        generateDvsRegisterSampConf3(layer),         generateDvsRegisterDvsConf1(layer),
        generateDvsRegisterDvsConf2(layer),          generateDvsRegisterDvsDelay(factory),
        generateDvsRegisterSnsConf0(factory),        generateDvsRegisterSnsConf1(layer, factory),
        generateDvsRegisterSnsConf2(debug),          generateDvsRegisterSnsConf3(factory),
        generateDvsRegisterSnsConf4(factory, debug), generateDvsRegisterSnsConf5(factory, debug),
        generateDvsRegisterSnsConf6(factory, debug), generateDvsRegisterSnsConf7(factory, debug),
    };
    appendRegisters(registers, dvsLayer, events);
}

void dvsFilterConfigToEvent(const DvsFilterConfig& filter, const DvsFilterFactoryConfig& factory,
                            const DvsFilterDebugConfig& debug, InputEventList& events)
{
    const std::array<std::uint16_t, 6> registers{
        generateDvsRegisterFilter0(factory),        generateDvsRegisterFilter1(filter, factory),
        generateDvsRegisterFilter2(filter),         generateDvsRegisterFilter3(filter),
        generateDvsRegisterFilter4(filter, debug),  generateDvsRegisterFilter5(debug),
    };
    appendRegisters(registers, dvsFilterLayer, events);
}

InputEventList mirelConfigurationToEvent(const configuration::MirelConfiguration& configuration)
{
    InputEventList events = cnn::layersToEvents<InputEvent>(configuration, dvsRegisterEvents);
    dvsLayerConfigToEvent(configuration.dvs_layer, configuration.factory_config.dvs, configuration.debug_config.dvs,
                          events);
    // The DVS-filter parts held outside the factory and debug tables.
    dvsFilterConfigToEvent(configuration.dvs_filter, configuration.factory_config.dvs_filter,
                           configuration.debug_config.dvs_filter, events);
    return events;
}

bool assembleRequestToMatchEventsImpl(PendingRequests& pending, bool collecting, const InputEventList& events)
{
    return cnn::collectRequests(pending, collecting, events);
}

std::pair<bool, PendingRequests> assembleRequestToMatchEvents(bool collecting, const InputEventList& events)
{
    PendingRequests pending;
    const bool after = assembleRequestToMatchEventsImpl(pending, collecting, events);
    return {after, std::move(pending)};
}

} // namespace mirel2b::event
