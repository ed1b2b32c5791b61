/*
 * Forwards the family's check and translation to the configuration and event functions.
 */
#include "mirel2b/Mirel2bModel.hpp"

#include <ostream>

#include "mirel2b/ConfigToEventTranslator.hpp"
#include "mirel2b/Validation.hpp"

namespace mirel2b {

bool Family::validate(const Configuration& configuration, std::ostream& report)
{
    return configuration::validate(configuration, report);
}

std::vector<Family::InputEvent> Family::translate(const Configuration& configuration)
{
    return event::mirelConfigurationToEvent(configuration);
}

} // namespace mirel2b

// Pairs with the header's extern template, which suppresses implicit instantiation in other units.
template class chip::Model<mirel2b::Family>;
