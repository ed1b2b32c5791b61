// The CNN layers, readout and input interface are translated as on every chip of the
// design; the DVS and DVS-filter blocks are mirel2b's own.
#include "mirel2b/ConfigToEventTranslator.hpp"

#include "chip/cnn/ConfigToEvents.hpp"
#include "chip/cnn/RequestMatching.hpp"

namespace mirel2b::event {

namespace {
constexpr std::uint8_t dvsFilterLayer = 10;
constexpr std::uint8_t dvsLayer = 15;
constexpr std::size_t dvsRegisterEvents = 16 + 6;

struct Events {
    using InputEvent = event::InputEvent;
    using WriteRegisterValue = event::WriteRegisterValue;
    using ReadRegisterValue = event::ReadRegisterValue;
    using ReadMemoryValue = event::ReadMemoryValue;
    using WriteWeightValue = event::WriteWeightValue;
    using WriteBiasValue = event::WriteBiasValue;
    using WriteNeuronValue = event::WriteNeuronValue;
};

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
    InputEventList events = cnn::layersToEvents<Events>(configuration, dvsRegisterEvents);
    dvsLayerConfigToEvent(configuration.dvs_layer, configuration.factory_config.dvs, configuration.debug_config.dvs,
                          events);
    // The DVS-filter parts held outside the factory and debug tables.
    dvsFilterConfigToEvent(configuration.dvs_filter, configuration.factory_config.dvs_filter,
                           configuration.debug_config.dvs_filter, events);
    return events;
}

bool assembleRequestToMatchEventsImpl(PendingRequests& pending, bool collecting, const InputEventList& events)
{
    return cnn::collectRequests<Events>(pending, collecting, events);
}

std::pair<bool, PendingRequests> assembleRequestToMatchEvents(bool collecting, const InputEventList& events)
{
    PendingRequests pending;
    const bool after = assembleRequestToMatchEventsImpl(pending, collecting, events);
    return {after, std::move(pending)};
}

} // namespace mirel2b::event
