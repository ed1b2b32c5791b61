#include "fennic/Configuration.hpp"

#include "chip/mireldesign/Validation.hpp"

namespace fennic {

std::tuple<bool, std::string> validateConfiguration(configuration::FennicConfiguration configuration)
{
    return chip::mireldesign::Validation<configuration::FennicConfiguration>::validateConfiguration(configuration);
}

} // namespace fennic

namespace fennic::configuration {
#define MIRELDESIGN_ROOT FennicConfiguration
#include "chip/mireldesign/ValidationDefinitions.inc"
} // namespace fennic::configuration
