// The fennic configuration's free functions: its validation, and its translation into the
// chip's write events (the form that returns a new list). The types come with the
// family's list units.
#include "fennic/Configuration.hpp"
#include "fennic/ConfigurationTranslation.hpp"
#include "kestrum/python/BindingUnit.hpp"

namespace {
using ReturningForm = std::vector<fennic::event::InputEvent> (*)(const fennic::configuration::FennicConfiguration&);
}

KESTRUM_BIND_QUOTED_FREE_FUNCTION("fennic::validateConfiguration", &fennic::validateConfiguration);
KESTRUM_BIND_FREE_FUNCTION(fennic::event::fennicConfigToEvent,
                           static_cast<ReturningForm>(&fennic::event::fennicConfigurationToEvent));
