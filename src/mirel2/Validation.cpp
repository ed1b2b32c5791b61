// The checks are those of every chip of the design; mirel2 has no parts of its own.
#include "mirel2/Validation.hpp"

#include <sstream>

namespace mirel2 {

std::uint64_t getMaximumWeightMemory(std::uint8_t layer)
{
    return chip::cnn::memoryTableEntry(weightsMemorySize, layer);
}

std::uint64_t getMaximumNeuronMemory(std::uint8_t layer)
{
    return chip::cnn::memoryTableEntry(neuronsMemorySize, layer);
}

std::tuple<bool, std::string> validateConfiguration(configuration::MirelConfiguration configuration)
{
    std::ostringstream report;
    const bool valid = configuration::validate(configuration, report);
    return {valid, report.str()};
}

} // namespace mirel2

namespace mirel2::configuration {

namespace cnn = chip::cnn;

bool validate(const MirelConfiguration& configuration, std::ostream& report)
{
    return cnn::validateConfiguration(configuration, report);
}

bool validate(const CnnLayerConfig& config, std::size_t layer, std::ostream& report)
{
    return cnn::validateCnnLayer(config, layer, report);
}

bool validate(const CnnLayerDimensions& dimensions, std::ostream& report)
{
    return cnn::validateDimensions(dimensions, report);
}

bool validate(const CnnLayerDestination& destination, std::ostream& report)
{
    return cnn::validateCnnDestination(destination, report);
}

bool validate(const DvsLayerDestination& destination, std::ostream& report)
{
    return cnn::validateDvsDestination(destination, report);
}

bool validate(const DvsLayerConfig& config, std::ostream& report) { return cnn::validateDvsLayer(config, report); }
bool validate(const ReadoutConfig& config, std::ostream& report) { return cnn::validateReadout(config, report); }
bool validate(const FactoryConfig& config, std::ostream& report) { return cnn::validateFactory(config, report); }

bool validate(const CnnLayerFactoryConfig& config, std::ostream& report)
{
    return cnn::validateCnnLayerFactory(config, report);
}

bool validate(const TimingControlSRAM& timing, std::ostream& report) { return cnn::validateTiming(timing, report); }
bool validate(const NeuronConfig& neuron, std::ostream& report) { return cnn::validateNeuron(neuron, report); }

bool validate(const DvsCoreFactoryConfig& config, std::ostream& report)
{
    return cnn::validateDvsCoreFactory(config, report);
}

bool validate(const DebugConfig& config, std::ostream& report) { return cnn::validateDebug(config, report); }

bool validate(const CnnLayerDebugConfig& config, std::ostream& report)
{
    return cnn::validateCnnLayerDebug(config, report);
}

bool validateInOutDimX(const CnnLayerConfig& config, std::ostream& report)
{
    return cnn::validateInOutDimX(config, report);
}

bool validateInOutDimY(const CnnLayerConfig& config, std::ostream& report)
{
    return cnn::validateInOutDimY(config, report);
}

bool validateWeightsSizeMatchConfig(const CnnLayerConfig& config, std::ostream& report)
{
    return cnn::validateWeightsSizeMatchConfig(config, report);
}

bool validateBiasesSizeMatchConfig(const CnnLayerConfig& config, std::ostream& report)
{
    return cnn::validateBiasesSizeMatchConfig(config, report);
}

bool validateNeuronStatesSizeMatchConfig(const CnnLayerConfig& config, std::ostream& report)
{
    return cnn::validateNeuronStatesSizeMatchConfig(config, report);
}

std::uint64_t computeWeightMemory(const CnnLayerConfig& config) { return cnn::computeWeightMemory(config); }
std::uint64_t computeNeuronMemory(const CnnLayerConfig& config) { return cnn::computeNeuronMemory(config); }

} // namespace mirel2::configuration
