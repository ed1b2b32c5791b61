#include "mirel/ConfigurationTranslation.hpp"

#include "mireldesign/Translation.hpp"

namespace mirel::event {

namespace {
struct Traits {
    using Configuration = configuration::MirelConfiguration;
    using InputEvent = event::InputEvent;
    using WriteRegisterValue = event::WriteRegisterValue;
    using WriteWeightValue = event::WriteWeightValue;
    using WriteBiasValue = event::WriteBiasValue;
    using WriteNeuronValue = event::WriteNeuronValue;
};
using Translation = mireldesign::Translation<Traits>;
} // namespace

void weightsArrayToEvents(std::uint64_t layer, const util::tensor::Array4Int8& weights,
                          const util::tensor::Array4Bool& kills, std::vector<InputEvent>& events)
{
    Translation::weightsArrayToEvents(layer, weights, kills, events);
}

void biasArrayToEvents(std::uint64_t layer, const util::tensor::Array1Int16& biases,
                       const util::tensor::Array1Bool& kills, std::vector<InputEvent>& events)
{
    Translation::biasArrayToEvents(layer, biases, kills, events);
}

void neuronStatesArrayToEvents(std::uint64_t layer, const util::tensor::Array3Int16& neurons,
                               const util::tensor::Array3Bool& kills, std::vector<InputEvent>& events)
{
    Translation::neuronStatesArrayToEvents(layer, neurons, kills, events);
}

void cnnLayerConfigToEvent(const CNNLayerConfig& config, const CNNLayerFactorySettings& factory,
                           const CNNLayerDebugConfig& debug, std::uint64_t layer, std::vector<InputEvent>& events)
{
    Translation::cnnLayerConfigToEvent(config, factory, debug, layer, events);
}

void readoutConfigToEvent(const ReadoutConfig& readout, const FactorySettings& factory, ReadoutProbePoint probe,
                          std::vector<InputEvent>& events)
{
    Translation::readoutConfigToEvent(readout, factory, probe, events);
}

void inputInterfaceConfigToEvent(const DebugConfig& debug, const FactorySettings& factory,
                                 std::vector<InputEvent>& events)
{
    Translation::inputInterfaceConfigToEvent(debug, factory, events);
}

void dvsLayerConfigToEvent(const DVSLayerConfig& dvs, DVSProbePoint probe, std::vector<InputEvent>& events)
{
    Translation::dvsLayerConfigToEvent(dvs, probe, events);
}

void mirelConfigurationToEvent(const MirelConfiguration& configuration, std::vector<InputEvent>& events)
{
    Translation::configurationToEvents(configuration, events);
}

std::vector<InputEvent> mirelConfigurationToEvent(const MirelConfiguration& configuration)
{
    return Translation::configurationToEvents(configuration);
}

} // namespace mirel::event
