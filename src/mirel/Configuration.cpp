#include "mirel/Configuration.hpp"

#include "chip/mireldesign/Validation.hpp"

namespace mirel {

std::tuple<bool, std::string> validateConfiguration(configuration::MirelConfiguration configuration)
{
    return chip::mireldesign::Validation<configuration::MirelConfiguration>::validateConfiguration(configuration);
}

} // namespace mirel

namespace mirel::configuration {
#define MIRELDESIGN_ROOT MirelConfiguration
#include "chip/mireldesign/ValidationDefinitions.inc"
} // namespace mirel::configuration
