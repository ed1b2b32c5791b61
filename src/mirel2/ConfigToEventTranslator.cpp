// The CNN layers, readout and input interface are translated as on every chip of the
// design; the DVS block is mirel2's own.
#include "mirel2/ConfigToEventTranslator.hpp"

namespace mirel2::event {

namespace {
constexpr std::uint8_t dvsRegisterBlock = 15;

struct Events {
    using InputEvent = event::InputEvent;
    using WriteRegisterValue = event::WriteRegisterValue;
    using WriteWeightValue = event::WriteWeightValue;
    using WriteBiasValue = event::WriteBiasValue;
    using WriteNeuronValue = event::WriteNeuronValue;
};

namespace cnn = chip::cnn;
} // namespace

void assembleWriteRegisterValue(const RegisterValues& registers, std::uint8_t layer, std::uint8_t type,
                                InputEventList& events)
{
    cnn::assembleWriteRegisterValue<Events>(registers, layer, type, events);
}

void weightsArrayToEvents(std::uint64_t layer, const util::tensor::Array4Int8& weights,
                          const util::tensor::Array4Bool& killBits, InputEventList& events)
{
    cnn::weightsArrayToEvents<Events>(layer, weights, killBits, events);
}

void biasArrayToEvents(std::uint64_t layer, const util::tensor::Array1Int16& biases,
                       const util::tensor::Array1Bool& killBits, InputEventList& events)
{
    cnn::biasArrayToEvents<Events>(layer, biases, killBits, events);
}

void neuronStatesArrayToEvents(std::uint64_t layer, const util::tensor::Array3Int16& states,
                               const util::tensor::Array3Bool& killBits, InputEventList& events)
{
    cnn::neuronStatesArrayToEvents<Events>(layer, states, killBits, events);
}

void cnnLayerConfigToKernelEvent(const CnnLayerConfig& layer, const CnnLayerFactoryConfig& factory,
                                 const CnnLayerDebugConfig& debug, std::uint64_t index, InputEventList& events)
{
    cnn::cnnLayerConfigToKernelEvent<Events>(layer, factory, debug, index, events);
}

void cnnLayerConfigToBiasEvent(const CnnLayerConfig& layer, const CnnLayerFactoryConfig& factory,
                               const CnnLayerDebugConfig& debug, std::uint64_t index, InputEventList& events)
{
    cnn::cnnLayerConfigToBiasEvent<Events>(layer, factory, debug, index, events);
}

void cnnLayerConfigToNeuronEvent(const CnnLayerConfig& layer, const CnnLayerFactoryConfig& factory,
                                 const CnnLayerDebugConfig& debug, std::uint64_t index, InputEventList& events)
{
    cnn::cnnLayerConfigToNeuronEvent<Events>(layer, factory, debug, index, events);
}

void cnnLayerConfigToEvent(const CnnLayerConfig& layer, const CnnLayerFactoryConfig& factory,
                           const CnnLayerDebugConfig& debug, std::uint64_t index, InputEventList& events)
{
    cnn::cnnLayerConfigToEvent<Events>(layer, factory, debug, index, events);
}

void readoutConfigToEvent(const ReadoutConfig& readout, const FactoryConfig& factory, const ReadoutDebugConfig& debug,
                          InputEventList& events)
{
    cnn::readoutConfigToEvent<Events>(readout, factory, debug, events);
}

void inputInterfaceConfigToEvent(const IIDebugConfig& debug, const FactoryConfig& factory, InputEventList& events)
{
    cnn::inputInterfaceConfigToEvent<Events>(debug, factory, events);
}

void dvsLayerConfigToEvent(const DvsLayerConfig& layer, const DvsCoreFactoryConfig& factory,
                           const DvsDebugConfig& debug, InputEventList& events)
{
    // Index 10 (SnsConf2) is never written.
    const RegisterValues registers{
        {0, generateDvsRegisterDvsConf0(layer)},          {1, generateDvsRegisterSampConf0(layer)},
        {2, generateDvsRegisterSampConf1(layer)},         {3, generateDvsRegisterSampConf2(layer)},
        {4, generateDvsRegisterSampConf3(layer)},         {5, generateDvsRegisterDvsConf1(layer)},
        {6, generateDvsRegisterDvsConf2()},               {7, generateDvsRegisterDvsDelay(factory)},
        {8, generateDvsRegisterSnsConf0(factory)},        {9, generateDvsRegisterSnsConf1(layer, factory)},
        {11, generateDvsRegisterSnsConf3(factory)},       {12, generateDvsRegisterSnsConf4(factory, debug)},
        {13, generateDvsRegisterSnsConf5(factory, debug)}, {14, generateDvsRegisterSnsConf6(factory)},
        {15, generateDvsRegisterSnsConf7(factory, debug)},
    };
    assembleWriteRegisterValue(registers, dvsRegisterBlock, 0, events);
}

InputEventList mirelConfigurationToEvent(const configuration::MirelConfiguration& configuration)
{
    InputEventList events = cnn::layersToEvents<Events>(configuration, 15);
    dvsLayerConfigToEvent(configuration.dvs_layer, configuration.factory_config.dvs, configuration.debug_config.dvs,
                          events);
    return events;
}

} // namespace mirel2::event
