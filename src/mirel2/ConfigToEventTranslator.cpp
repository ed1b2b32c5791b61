#include "mirel2/ConfigToEventTranslator.hpp"

#include "chip/cnn/ConfigToEvents.hpp"

namespace mirel2::event {

namespace {
// The DVS block's registers without register 10, which mirel2 never writes.
constexpr std::size_t dvsRegisterEvents = 15;
} // namespace

InputEventList mirelConfigurationToEvent(const configuration::MirelConfiguration& configuration)
{
    InputEventList events = chip::cnn::layersToEvents<InputEvent>(configuration, dvsRegisterEvents);
    chip::cnn::dvsLayerConfigToEvent(configuration.dvs_layer, configuration.factory_config.dvs,
                                     configuration.debug_config.dvs, events);
    return events;
}

} // namespace mirel2::event
