#include "fennic/FennicModel.hpp"

#include <ostream>

#include "fennic/Configuration.hpp"
#include "fennic/ConfigurationTranslation.hpp"

namespace fennic {

bool Family::validate(const Configuration& configuration, std::ostream& report)
{
    return configuration::validate(configuration, report);
}

std::vector<Family::InputEvent> Family::translate(const Configuration& configuration)
{
    return event::fennicConfigurationToEvent(configuration);
}

} // namespace fennic

template class chip::Model<fennic::Family>;
