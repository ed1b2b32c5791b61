// A fennic configuration that fills every layer's weight and neuron memory (606,288 memory
// writes) through the family's configuration benchmarks, beside the same configuration of
// mirel in the same run: the two families share the design's templates, so their figures
// should match.
#include <sstream>

#include "ChipConfigurationBench.hpp"
#include "chip/mireldesign/SuiteSupport.hpp"
#include "fennic/ConfigurationTranslation.hpp"
#include "mirel/ConfigurationTranslation.hpp"

namespace {

struct Fennic {
    using Tag = fennic::Tag;
    using Configuration = fennic::configuration::FennicConfiguration;
    static bool validate(const Configuration& configuration, std::ostream& report)
    {
        return fennic::configuration::validate(configuration, report);
    }
    static std::vector<fennic::event::InputEvent> translate(const Configuration& configuration)
    {
        return fennic::event::fennicConfigurationToEvent(configuration);
    }
};

struct Mirel {
    using Tag = mirel::Tag;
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

template <class F>
const typename F::Configuration& populated()
{
    static const auto configuration = designtest::populatedConfiguration<typename F::Tag>();
    return configuration;
}

const bool registered = chipbench::registerConfigurationBenchmarks<Fennic>(populated<Fennic>, "fennic") &&
                        chipbench::registerConfigurationBenchmarks<Mirel>(populated<Mirel>, "mirel");

} // namespace
