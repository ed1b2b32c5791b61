// The fennic configuration's free functions: its validation, and its translation into the
// chip's write events (the form that returns a new list). The types come with the
// family's list units.
#include <sstream>

#include "fennic/Configuration.hpp"
#include "fennic/ConfigurationTranslation.hpp"
#include "kestrum/python/BindingUnit.hpp"

namespace {
using ReturningForm = std::vector<fennic::event::InputEvent> (*)(const fennic::configuration::FennicConfiguration&);

// fennic::validateConfiguration's answer for the configuration Python holds, read in place:
// the C++ form takes its argument by value, and copying a populated configuration (every
// layer's weights and neuron states) on each call cost many times the check itself.
std::tuple<bool, std::string> validateInPlace(const fennic::configuration::FennicConfiguration& configuration)
{
    std::ostringstream report;
    const bool valid = fennic::configuration::validate(configuration, report);
    return {valid, report.str()};
}
} // namespace

KESTRUM_BIND_QUOTED_FREE_FUNCTION("fennic::validateConfiguration", &validateInPlace);
KESTRUM_BIND_FREE_FUNCTION(fennic::event::fennicConfigToEvent,
                           static_cast<ReturningForm>(&fennic::event::fennicConfigurationToEvent));
