// A mirel configuration that fills every layer's weight and neuron memory (606,288 memory
// writes) through the family's configuration benchmarks.
#include <sstream>

#include "ChipConfigurationBench.hpp"
#include "chip/mireldesign/SuiteSupport.hpp"
#include "mirel/ConfigurationTranslation.hpp"

namespace {

struct Family {
    using Configuration = mirel::configuration::MirelConfiguration;
    static bool validate(const Configuration& configuration, std::ostream& report)
    {
        return mirel::configuration::validate(configuration, report);
    }
    static std::vector<mirel::event::InputEvent> translate(const Configuration& configuration)
    {
        return mirel::event::mirelConfigurationToEvent(configuration);
    }
};

const mirel::configuration::MirelConfiguration& populated()
{
    static const auto configuration = designtest::populatedConfiguration<mirel::Tag>();
    return configuration;
}

const bool registered = chipbench::registerConfigurationBenchmarks<Family>(populated);

} // namespace
