/*
 * Connects the family's validation and translation to the configuration functions, and compiles
 * the chip layer's model for this family.
 */
#include "ocel128/Ocel128Model.hpp"

#include <ostream>

#include "ocel128/Translation.hpp"

namespace ocel128 {

bool Family::validate(const Configuration& configuration, std::ostream& report)
{
    return configuration::validate(configuration, report);
}

std::vector<Family::InputEvent> Family::translate(const Configuration& configuration)
{
    return event::ocel128ConfigurationToEvent(configuration);
}

} // namespace ocel128

// Pairs with the header's extern template, which stops including units from instantiating the
// model implicitly; without this line their links would fail.
template class chip::Model<ocel128::Family>;
