// A default corvex2 configuration of four chips (4 x 4 x 256 neurons, every bias map
// full) through the family's configuration benchmarks: validation, JSON and binary.
#include <ostream>

#include "ChipConfigurationBench.hpp"
#include "corvex2/Corvex2TypeLists.hpp"

KESTRUM_DECLARE_TYPES(CORVEX2_RECORD_TYPES);
KESTRUM_DECLARE_TYPES(CORVEX2_CHIP_TYPES);

namespace {

struct Corvex2Configurations {
    using Configuration = corvex2::Corvex2Configuration;
    static bool validate(const Configuration& configuration, std::ostream& report)
    {
        return configuration.validate(report);
    }
};

const corvex2::Corvex2Configuration& populated()
{
    static const auto configuration = [] {
        corvex2::Corvex2Configuration four;
        four.setNumberOfChips(4);
        return four;
    }();
    return configuration;
}

const bool registered = chipbench::registerConfigurationBenchmarks<Corvex2Configurations>(populated);

} // namespace
