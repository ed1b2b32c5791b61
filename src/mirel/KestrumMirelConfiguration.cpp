// The mirel configuration's free functions: its validation, and its translation into the
// chip's write events (the form that returns a new list). The types come with the
// family's list units.
#include <sstream>

#include "kestrum/python/BindingUnit.hpp"
#include "mirel/Configuration.hpp"
#include "mirel/ConfigurationTranslation.hpp"

namespace {
using ReturningForm = std::vector<mirel::event::InputEvent> (*)(const mirel::configuration::MirelConfiguration&);

// mirel::validateConfiguration's answer for the configuration Python holds, read in place:
// the C++ form takes its argument by value, and copying a populated configuration (every
// layer's weights and neuron states) on each call cost many times the check itself.
std::tuple<bool, std::string> validateInPlace(const mirel::configuration::MirelConfiguration& configuration)
{
    std::ostringstream report;
    const bool valid = mirel::configuration::validate(configuration, report);
    return {valid, report.str()};
}
} // namespace

KESTRUM_BIND_QUOTED_FREE_FUNCTION("mirel::validateConfiguration", &validateInPlace);
KESTRUM_BIND_FREE_FUNCTION(mirel::event::mirelConfigToEvent,
                           static_cast<ReturningForm>(&mirel::event::mirelConfigurationToEvent));
