// Mirel2b configurations through the family's configuration benchmarks: a fully
// populated one (every part set, every layer in use) and the largest the chip's memory
// tables allow (about 607,000 events).
#include <ostream>

#include "ChipConfigurationBench.hpp"
#include "Mirel2bConfigurations.hpp"
#include "mirel2b/ConfigToEventTranslator.hpp"
#include "mirel2b/Validation.hpp"

namespace {

struct Mirel2bConfigurations {
    using Configuration = mirel2b::configuration::MirelConfiguration;
    static bool validate(const Configuration& c, std::ostream& report)
    {
        return mirel2b::configuration::validate(c, report);
    }
    static auto translate(const Configuration& c) { return mirel2b::event::mirelConfigurationToEvent(c); }
};

const mirel2b::configuration::MirelConfiguration& populated()
{
    static const auto configuration = fixtures::populatedMirel2bConfiguration();
    return configuration;
}

const mirel2b::configuration::MirelConfiguration& largest()
{
    static const auto configuration = fixtures::largestMirel2bConfiguration();
    return configuration;
}

const bool registered = chipbench::registerConfigurationBenchmarks<Mirel2bConfigurations>(populated, "populated") &&
                        chipbench::registerConfigurationBenchmarks<Mirel2bConfigurations>(largest, "largest");

} // namespace
