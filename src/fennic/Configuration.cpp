#include "fennic/Configuration.hpp"

#include "mireldesign/Validation.hpp"

namespace fennic {

std::tuple<bool, std::string> validateConfiguration(configuration::FennicConfiguration configuration)
{
    return mireldesign::Validation<configuration::FennicConfiguration>::validateConfiguration(configuration);
}

} // namespace fennic

namespace fennic::configuration {
#define MIRELDESIGN_ROOT FennicConfiguration
#include "mireldesign/ValidationDefinitions.inc"
} // namespace fennic::configuration
