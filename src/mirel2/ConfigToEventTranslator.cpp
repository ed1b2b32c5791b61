#include "mirel2/ConfigToEventTranslator.hpp"

#include "chip/cnn/ConfigToEvents.hpp"

namespace mirel2::event {

namespace {
constexpr std::uint8_t dvsRegisterBlock = 15;
} // namespace

void dvsLayerConfigToEvent(const DvsLayerConfig& layer, const DvsCoreFactoryConfig& factory,
                           const DvsDebugConfig& debug, InputEventList& events)
{
    // Index 10 (SnsConf2) is never written.
    const chip::cnn::RegisterValues registers{
        {0, generateDvsRegisterDvsConf0(layer)},          {1, generateDvsRegisterSampConf0(layer)},
        {2, generateDvsRegisterSampConf1(layer)},         {3, generateDvsRegisterSampConf2(layer)},
        {4, generateDvsRegisterSampConf3(layer)},         {5, generateDvsRegisterDvsConf1(layer)},
        {6, generateDvsRegisterDvsConf2()},               {7, generateDvsRegisterDvsDelay(factory)},
        {8, generateDvsRegisterSnsConf0(factory)},        {9, generateDvsRegisterSnsConf1(layer, factory)},
        {11, generateDvsRegisterSnsConf3(factory)},       {12, generateDvsRegisterSnsConf4(factory, debug)},
        {13, generateDvsRegisterSnsConf5(factory, debug)}, {14, generateDvsRegisterSnsConf6(factory)},
        {15, generateDvsRegisterSnsConf7(factory, debug)},
    };
    chip::cnn::assembleWriteRegisterValue(registers, dvsRegisterBlock, 0, events);
}

InputEventList mirelConfigurationToEvent(const configuration::MirelConfiguration& configuration)
{
    InputEventList events = chip::cnn::layersToEvents<InputEvent>(configuration, 15);
    dvsLayerConfigToEvent(configuration.dvs_layer, configuration.factory_config.dvs, configuration.debug_config.dvs,
                          events);
    return events;
}

} // namespace mirel2::event
