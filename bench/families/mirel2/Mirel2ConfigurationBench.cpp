// A fully populated mirel2 configuration (every layer in use, every weight, bias and
// neuron state set; about 260,000 memory writes) through the family's configuration
// benchmarks.
#include "ChipConfigurationBench.hpp"
#include "Mirel2Configurations.hpp"
#include "mirel2/Mirel2Family.hpp"

namespace {

const mirel2::configuration::MirelConfiguration& populated()
{
    static const auto configuration = fixtures::populatedMirel2Configuration();
    return configuration;
}

const bool registered = chipbench::registerConfigurationBenchmarks<mirel2::Family>(populated);

} // namespace
