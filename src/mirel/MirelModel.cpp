#include "mirel/MirelModel.hpp"

#include <ostream>

#include "mirel/Configuration.hpp"
#include "mirel/ConfigurationTranslation.hpp"

namespace mirel {

bool Family::validate(const Configuration& configuration, std::ostream& report)
{
    return configuration::validate(configuration, report);
}

std::vector<Family::InputEvent> Family::translate(const Configuration& configuration)
{
    return event::mirelConfigurationToEvent(configuration);
}

} // namespace mirel

template class chip::Model<mirel::Family>;
