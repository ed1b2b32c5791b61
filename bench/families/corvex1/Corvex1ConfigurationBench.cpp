// A default corvex1 configuration (4 chips x 4 cores x 256 neurons, 64 synapses and 4
// destinations each, every bias group full) through the family's configuration
// benchmarks: JSON and binary, both ways. It has no validation.
#include "ChipConfigurationBench.hpp"
#include "corvex1/Corvex1ConfigurationTypes.hpp"

namespace {

struct Corvex1Configurations {
    using Configuration = corvex1::Corvex1Configuration;
};

const corvex1::Corvex1Configuration& populated()
{
    static const corvex1::Corvex1Configuration configuration;
    return configuration;
}

const bool registered = chipbench::registerConfigurationBenchmarks<Corvex1Configurations>(populated);

} // namespace
