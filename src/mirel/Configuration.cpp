#include "mirel/Configuration.hpp"

#include "mireldesign/Validation.hpp"

namespace mirel {

std::tuple<bool, std::string> validateConfiguration(configuration::MirelConfiguration configuration)
{
    return mireldesign::Validation<configuration::MirelConfiguration>::validateConfiguration(configuration);
}

} // namespace mirel

namespace mirel::configuration {
#define MIRELDESIGN_ROOT MirelConfiguration
#include "mireldesign/ValidationDefinitions.inc"
} // namespace mirel::configuration
