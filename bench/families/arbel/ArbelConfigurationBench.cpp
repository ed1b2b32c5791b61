// A full-size arbel configuration (every limit reached: 16 x 998 input weights on both
// synapses, 998 reservoir neurons with 32000 connections, 8 output neurons, aliasing,
// every monitor, the network state cleared) through the family's configuration
// benchmarks: validation, translation, JSON and binary both ways.
#include <ostream>
#include <vector>

#include "ChipConfigurationBench.hpp"
#include "arbel/ArbelConfigurationTypes.hpp"
#include "ArbelFullConfiguration.hpp"
#include "arbel/Translation.hpp"

namespace {

struct ArbelConfigurations {
    using Configuration = arbel::configuration::ArbelConfiguration;
    static bool validate(const Configuration& configuration, std::ostream& report)
    {
        return arbel::configuration::validate(configuration, report);
    }
    static std::vector<arbel::event::InputEvent> translate(const Configuration& configuration)
    {
        return arbel::arbelConfigurationToEvent(configuration);
    }
};

const bool registered = chipbench::registerConfigurationBenchmarks<ArbelConfigurations>(arbelbench::populated);

} // namespace
