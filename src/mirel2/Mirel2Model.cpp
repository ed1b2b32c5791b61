/*
 * Ties the generic chip model to mirel2's own configuration checks and event translation, and
 * compiles that model here.
 */
#include "mirel2/Mirel2Model.hpp"

#include <ostream>

#include "mirel2/ConfigToEventTranslator.hpp"
#include "mirel2/Validation.hpp"

namespace mirel2 {

bool Family::validate(const Configuration& configuration, std::ostream& report)
{
    return configuration::validate(configuration, report);
}

std::vector<Family::InputEvent> Family::translate(const Configuration& configuration)
{
    return event::mirelConfigurationToEvent(configuration);
}

} // namespace mirel2

// Answers the header's extern template, which keeps including units from instantiating the model.
template class chip::Model<mirel2::Family>;
