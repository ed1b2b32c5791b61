// The checks are those of every chip of the design; mirel2 has no parts of its own.
#include "mirel2/Validation.hpp"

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
    return chip::cnn::validationReport(configuration);
}

} // namespace mirel2

namespace mirel2::configuration {

bool validate(const MirelConfiguration& configuration, std::ostream& report)
{
    return chip::cnn::validateConfiguration(configuration, report);
}

bool validate(const FactoryConfig& config, std::ostream& report) { return chip::cnn::validateFactory(config, report); }
bool validate(const DebugConfig& config, std::ostream& report) { return chip::cnn::validateDebug(config, report); }

} // namespace mirel2::configuration
